/*
 * Builds the options pages, hangs them on a category tree by the segments of their ids, and swaps
 * one page at a time into view. Every page switch goes through FocusPage, which updates tree,
 * header and remembered id first and then asks ShowFrame to validate the page being left; a
 * refusal rolls all three back. A page builds its controls and loads its settings on its first
 * visit, and only visited pages take part in OK or Cancel. Both ways of closing end in done(),
 * where OK must pass CloseQueryOK before the dialog may go.
 */
#include "Dialogs/uDlgOptions.h"

#include "Dialogs/OptionClasses.h"
#include "Dialogs/uFrameOpt_Debugger.h"
#include "Dialogs/uFrameOpt_Editor.h"
#include "Dialogs/uFrameOpt_Keymaps.h"
#include "Dialogs/uFrameOpt_Plugins.h"
#include "Dialogs/uFrameOpt_PythonEnvironments.h"
#include "Dialogs/uFrameOpt_ShellIntegration.h"
#include "Dialogs/uFrameOpt_Themes.h"
#include "Dialogs/uFrameOpt_TodoList.h"
#include "Platform/uGuardedSlot.h"
#include "Platform/uPrompts.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcGUI.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

// Empty until a page has been focused, and then the constructor falls back on "/Editor". FocusPage
// writes it before the old page is validated, so ShowCurrentPageInHeader has to write it back
// after a refusal.
QString LastOptionPageID;

namespace {

// The data slot in column 0 that ties a tree node to its page. The pointer is stored as void*, so
// PageOf and SetPageOf must agree on TOptionFrame* as the type converted from and to.
constexpr int PageRole = Qt::UserRole;

// Gives nullptr both for no item and for an intermediate node without a page, so callers need just
// one check.
TOptionFrame* PageOf(const QTreeWidgetItem* aItem)
{
    return aItem ? static_cast<TOptionFrame*>(aItem->data(0, PageRole).value<void*>()) : nullptr;
}

void SetPageOf(QTreeWidgetItem* aItem, TOptionFrame* aPage)
{
    aItem->setData(0, PageRole, QVariant::fromValue(static_cast<void*>(aPage)));
}

// Falls back on a plain task dialog when the GUI service does not exist, so a refusal is still
// explained to the user.
void ShowError(const QString& aMessage)
{
    if (GUIService)
        GUIService->ExecuteErrorDialog(aMessage);
    else
        TaskDlg(QStringLiteral("Error"), aMessage, mtError, {{mrOk, QString()}}, mrOk, mrOk);
}

// The hourglass for the length of a scope, restored on every way out.
class TWaitCursor
{
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack; a copied object would pop it twice for one push.
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

TdlgOptions::TdlgOptions(QWidget* aParent) : QDialog(aParent)
{
    setObjectName(QStringLiteral("dlgOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setMinimumSize(683, 506);
    resize(728, 552);

    tvCategories = new QTreeWidget(this);
    tvCategories->setObjectName(QStringLiteral("tvCategories"));
    tvCategories->setHeaderHidden(true);
    tvCategories->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvCategories->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvCategories->setMouseTracking(true);
    tvCategories->setRootIsDecorated(false);
    tvCategories->setIndentation(14);
    tvCategories->setFixedWidth(170);

    JvGradCap = new QLabel(QStringLiteral("General"), this);
    JvGradCap->setObjectName(QStringLiteral("JvGradCap"));
    JvGradCap->setAlignment(Qt::AlignCenter);
    JvGradCap->setMinimumHeight(26);
    // The style selector names the label by its object name, so renaming JvGradCap also means
    // changing this string.
    JvGradCap->setStyleSheet(QStringLiteral(
        "QLabel#JvGradCap { color: white; font-weight: bold; background: qlineargradient(x1:0, "
        "y1:0, x2:0, y2:1, stop:0 #A1A1A1, stop:1 #5E5E5E); }"));

    PageArea = new QWidget(this);
    PageArea->setObjectName(QStringLiteral("PageArea"));
    auto* pageLayout = new QVBoxLayout(PageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    txtSubLine = new QFrame(this);
    txtSubLine->setObjectName(QStringLiteral("txtSubLine"));
    txtSubLine->setFrameShape(QFrame::HLine);
    txtSubLine->setFrameShadow(QFrame::Sunken);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Button2 = new QPushButton(QStringLiteral("OK"), Panel1);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    Button1 = new QPushButton(QStringLiteral("Cancel"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    // Both buttons lead to the overridden done(), as Escape does, so storing and cancelling are
    // handled there and not here.
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    right->addWidget(JvGradCap);
    right->addWidget(PageArea, 1);
    right->addWidget(txtSubLine);
    auto* top = new QHBoxLayout;
    top->addWidget(tvCategories);
    top->addLayout(right, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addWidget(Panel1);

    // Creating the form: the pages, the tree from their ids, then the remembered page.
    fVisitedFrames.clear();
    AddOptionFrames();
    // Sorting puts a parent id before its children, as "/Editor" comes before any id starting with
    // "/Editor/", so the parent's node usually exists with its page before the children are hung
    // below it. This order is also the order in which OnOK and DoCancel run.
    std::stable_sort(fFrames.begin(), fFrames.end(), [](TOptionFrame* a, TOptionFrame* b) {
        return a->GetIDName().compare(b->GetIDName(), Qt::CaseInsensitive) < 0;
    });
    for (TOptionFrame* frame : std::as_const(fFrames))
        FindOrAddPageNode(frame->GetIDName(), true, frame);
    tvCategories->expandAll();
    // All pages share one layout and start hidden. ShowFrame leaves a single page visible, which
    // then gets the whole area.
    for (TOptionFrame* frame : std::as_const(fFrames)) {
        frame->hide();
        pageLayout->addWidget(frame);
    }
    // Connected after the tree is filled, so that building it cannot start a page switch.
    connect(tvCategories, &QTreeWidget::currentItemChanged, this,
            GuardedSlot("choosing an options page", [this] { tvCategoriesClick(); }));
    // An id without a page makes FocusPage throw out of the constructor.
    FocusPage(LastOptionPageID.isEmpty() ? QStringLiteral("/Editor") : LastOptionPageID);
    // The keyboard starts in the tree: arrows walk the pages, Tab goes into the page.
    tvCategories->setFocus();
}

TdlgOptions::~TdlgOptions() = default;

void TdlgOptions::AddOptionFrames()
{
    // The dialog is the Qt parent of the pages and deletes them; fFrames and fVisitedFrames just
    // point to them. The order written here does not matter for pages with different ids, because
    // the constructor sorts the list.
    fFrames = {new TFrameOpt_Themes(this),
               new TFrameOpt_Editor(this),
               new TFrameOpt_Display(this),
               new TFrameOpt_Debugger(this),
               new TFrameOpt_PythonEnvironments(this),
               new TFrameOpt_ShellIntegration(this),
               new TFrameOpt_Keymaps(this),
               new TFrameOpt_TodoList(this),
               new TFrameOpt_Plugins(this)};
}

QTreeWidgetItem* TdlgOptions::FindChildPageNode(QTreeWidgetItem* aParent,
                                                const QString& aSegment) const
{
    if (aParent) {
        for (int i = 0; i < aParent->childCount(); ++i)
            if (aParent->child(i)->text(0).compare(aSegment, Qt::CaseInsensitive) == 0)
                return aParent->child(i);
        // With a parent given, the search stays among its direct children. Widening it would let
        // "/A/B" land on a "B" in another branch.
        return nullptr;
    }
    // A first segment is looked for at any depth, in tree order.
    for (QTreeWidgetItemIterator it(tvCategories); *it; ++it)
        if ((*it)->text(0).compare(aSegment, Qt::CaseInsensitive) == 0)
            return *it;
    return nullptr;
}

// Walks the id segment by segment and returns the node of the last one, or nullptr when that is
// not found or the id has no segments. With aAdding it creates what is missing: "/A/B" splits into
// "A" and "B", the leading slash being dropped, and yields a node A without a page and below it B
// carrying aPage.
QTreeWidgetItem* TdlgOptions::FindOrAddPageNode(const QString& aIDName, bool aAdding,
                                                TOptionFrame* aPage)
{
    // A leaf without a page could never be focused, so adding one counts as a programming error.
    // Lookups pass nullptr.
    if (aAdding && !aPage)
        throw EAssertionFailed(QStringLiteral("uDlgOptions: a page node needs its page"));
    const QStringList segments = aIDName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < segments.size(); ++i) {
        const bool last = i == segments.size() - 1;
        QTreeWidgetItem* found = FindChildPageNode(node, segments[i]);
        if (aAdding && !found) {
            found = node ? new QTreeWidgetItem(node) : new QTreeWidgetItem(tvCategories);
            found->setText(0, segments[i]);
            SetPageOf(found, last ? aPage : nullptr);
        } else if (aAdding && last) {
            // The node was made earlier as an intermediate step of a longer id and gets its page
            // now.
            SetPageOf(found, aPage);
        }
        node = found;
    }
    return node;
}

void TdlgOptions::FocusPage(const QString& aPageIDName)
{
    QTreeWidgetItem* node = FindOrAddPageNode(aPageIDName, false, nullptr);
    TOptionFrame* page = PageOf(node);
    // Thrown before anything has changed, so the page shown, the selection and the remembered id
    // stay as they were.
    if (!page)
        throw EOptionPageError(
            QStringLiteral("There is no option page named \"%1\"!").arg(aPageIDName));
    {
        // Without the blocker, setCurrentItem would emit currentItemChanged and come back here
        // through tvCategoriesClick.
        const QSignalBlocker blocker(tvCategories);
        tvCategories->setCurrentItem(node);
    }
    JvGradCap->setText(node->text(0));
    LastOptionPageID = page->GetIDName();
    // A page that refuses to be left stays shown, and the tree and header name it again.
    if (!ShowFrame(page))
        ShowCurrentPageInHeader();
}

// Points tree, header and remembered id back at the page that is really shown. It serves a refused
// switch as well as a click on a node without a page, and does nothing before the first page is
// shown.
void TdlgOptions::ShowCurrentPageInHeader()
{
    if (!FCurFrame)
        return;
    QTreeWidgetItem* node = FindOrAddPageNode(FCurFrame->GetIDName(), false, nullptr);
    const QSignalBlocker blocker(tvCategories);
    tvCategories->setCurrentItem(node);
    if (node)
        JvGradCap->setText(node->text(0));
    LastOptionPageID = FCurFrame->GetIDName();
}

// Validation comes first, so a refusal returns before any page has been hidden. The current page
// is validated even when it is also the page asked for.
bool TdlgOptions::ShowFrame(TOptionFrame* aFrame)
{
    if (FCurFrame) {
        try {
            FCurFrame->Validate();
        } catch (const Exception& e) {
            ShowError(e.Message());
            return false;
        }
    }
    for (TOptionFrame* frame : std::as_const(fFrames))
        if (frame != aFrame)
            frame->hide();
    // Loading happens once per dialog, so edits survive moving between pages. EnsureControls must
    // come before OnLoad, which fills the controls, and the page counts as visited only once
    // OnLoad has returned without throwing.
    if (!fVisitedFrames.contains(aFrame)) {
        aFrame->EnsureControls();
        aFrame->OnLoad();
        fVisitedFrames.append(aFrame);
    }
    aFrame->show();
    FCurFrame = aFrame;
    return true;
}

// Runs on each change of the current item, so by arrow keys as well as by mouse.
void TdlgOptions::tvCategoriesClick()
{
    if (TOptionFrame* page = PageOf(tvCategories->currentItem()))
        FocusPage(page->GetIDName());
    else
        // An intermediate node without a page of its own: the selection goes back.
        ShowCurrentPageInHeader();
}

// Anything but Accepted closes without validation, after the visited pages have had their
// DoCancel. An accepted close that CloseQueryOK turns down returns without calling the base, which
// keeps the dialog open.
void TdlgOptions::done(int aResult)
{
    if (aResult != QDialog::Accepted) {
        CancelVisited();
        QDialog::done(aResult);
        return;
    }
    if (!CloseQueryOK())
        return;
    QDialog::done(aResult);
}

bool TdlgOptions::CloseQueryOK()
{
    const TWaitCursor wait;
    // Pages left earlier were validated when they were left.
    if (FCurFrame) {
        try {
            FCurFrame->Validate();
        } catch (const Exception& e) {
            ShowError(e.Message());
            return false;
        }
    }
    try {
        // Unvisited pages are skipped because their controls were never built or loaded, so they
        // have nothing to store. All visited pages must have stored their values before the
        // settings are saved and applied.
        for (TOptionFrame* frame : std::as_const(fFrames))
            if (fVisitedFrames.contains(frame))
                frame->OnOK();
        // The store reports its own failure; the settings are applied all the same.
        if (AppOptions) {
            AppOptions->SaveToDisk();
            AppOptions->Apply();
        }
    } catch (const std::exception& e) {
        // A failure while storing, saving or applying is reported as any escaped exception
        // would be, and the dialog stays open.
        ReportSlotException("storing the options", QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void TdlgOptions::CancelVisited()
{
    for (TOptionFrame* frame : std::as_const(fFrames))
        if (fVisitedFrames.contains(frame))
            frame->DoCancel();
}

// The constructor has already shown the remembered page, so asking for another one validates that
// page first. The unique_ptr frees the dialog when FocusPage throws as well as after exec.
void TdlgOptions::Execute(const QString& StartPageIDName)
{
    QWidget* parent = QApplication::activeWindow();
    auto dialog = std::make_unique<TdlgOptions>(parent);
    if (!StartPageIDName.isEmpty())
        dialog->FocusPage(StartPageIDName);
    dialog->exec();
}
