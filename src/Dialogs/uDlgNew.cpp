/*
 * Runs the wizard that creates a new item from a template. Prepare() refreshes the templates,
 * fills the categories and picks a starting folder; choosing a category fills the template list,
 * and choosing a template sets the description, the default name and the buttons. File templates
 * finish on the first page with OK, while project templates go through Next to a page with a log
 * and finish there. Both ways end in accept(), which checks the input, creates the item and
 * closes, or shows the reason on the log page and stays open.
 */
#include "Dialogs/uDlgNew.h"

#include "Editor/BufferPage.h"
#include "Platform/Exception.h"
#include "Platform/FileRead.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uPrompts.h"
#include "Platform/uThemeIcons.h"
#include "Services/uAppOptions.h"
#include "Services/uProject.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcIDEItems.h"
#include "Services/uSvcProjects.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uCommonUIFunctions.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Compared without regard to case; Prepare() puts this category first.
const QString ProjectsCategory = QStringLiteral("projects");
// An icon file larger than this is not loaded.
constexpr qint64 MaxIconSize = 1024 * 1024;

// Answers the same pointer, so a widget can be made and named in one expression inside an
// initialiser list.
template <class T> T* Named(T* aWidget, const char* aName)
{
    aWidget->setObjectName(QLatin1String(aName));
    return aWidget;
}

// The file name is appended directly, so SourceDirectory must end with a separator. The format is
// found from the bytes; a missing or undecodable picture gives the common icon.
QIcon TemplateIcon(const TTemplateItem* aTemplate)
{
    try {
        const std::optional<QByteArray> bytes = ReadFileIfExists(
            aTemplate->SourceDirectory + QStringLiteral("template.bmp"), MaxIconSize);
        QPixmap pixmap;
        if (bytes && pixmap.loadFromData(*bytes))
            return QIcon(pixmap);
    } catch (const Exception&) {
        // Not a readable file: the common icon stands in.
    }
    return ThemeIcon(QStringLiteral("text-x-generic"));
}

// Red that stays readable on a dark theme's background.
QColor ErrorColour(const QWidget* aWidget)
{
    // Lightness runs from 0 to 255. A background of (32, 32, 32) has 32 and gets the paler red; a
    // white one has 255 and gets the plain red.
    return aWidget->palette().color(QPalette::Base).lightness() < 128 ? QColor(255, 110, 110)
                                                                      : QColor(Qt::red);
}

// "/home/work" gains a slash, while "/" and "/home/work/" stay as they are.
QString WithSlash(const QString& aFolder)
{
    return aFolder.endsWith(u'/') ? aFolder : aFolder + u'/';
}

} // namespace

TfrmNew_Finish::TfrmNew_Finish(QWidget* parent)
    : QWidget(parent), memoLog(Named(new QTextEdit, "memoLog"))
{
    setObjectName(QStringLiteral("frmNew_Finish"));
    memoLog->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memoLog);
}

// The widgets start without a parent and get one when their layout or the page stack takes them
// in, so a widget added here must also be placed. The menu and the action are given the dialog as
// parent, since no layout holds them.
TdlgNew::TdlgNew(QWidget* parent)
    : TfrmBaseIDEForm(parent), Panel1(Named(new QWidget, "Panel1")),
      tvCategories(Named(new QTreeWidget, "tvCategories")),
      lvTemplates(Named(new QListWidget, "lvTemplates")),
      stDescription(Named(new QLabel, "stDescription")),
      gbMore(Named(new QGroupBox(QStringLiteral(" More... ")), "gbMore")),
      lblFilename(Named(new QLabel(QStringLiteral("&Filename:")), "lblFilename")),
      edtFile(Named(new QLineEdit, "edtFile")),
      lblLocation(Named(new QLabel(QStringLiteral("&Location: ")), "lblLocation")),
      cbxDir(Named(new QComboBox, "cbxDir")),
      btnSelectDir(Named(new QPushButton(QStringLiteral("...")), "btnSelectDir")),
      btnOK(Named(new QPushButton(QStringLiteral("&OK")), "btnOK")),
      btnCancel(Named(new QPushButton(QStringLiteral("&Cancel")), "btnCancel")),
      btnNext(Named(new QPushButton(QStringLiteral("&Next >")), "btnNext")),
      btnBack(Named(new QPushButton(QStringLiteral("< &Back")), "btnBack")),
      btnFinish(Named(new QPushButton(QStringLiteral("Finish")), "btnFinish")),
      mnuTemplates(Named(new QMenu(this), "mnuTemplates")),
      actGotoTemplateFolder(new QAction(QStringLiteral("Go to Template folder"), this)),
      fFinishFrame(new TfrmNew_Finish), fPages(Named(new QStackedWidget, "pages"))
{
    setObjectName(QStringLiteral("dlgNew"));
    setWindowTitle(QStringLiteral("New.."));

    tvCategories->setHeaderHidden(true);
    tvCategories->setRootIsDecorated(false);
    tvCategories->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTemplates->setViewMode(QListView::ListMode);
    lvTemplates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTemplates->setIconSize(QSize(32, 32));
    lvTemplates->setSpacing(2);
    lvTemplates->setContextMenuPolicy(Qt::CustomContextMenu);
    actGotoTemplateFolder->setObjectName(QStringLiteral("actGotoTemplateFolder"));
    mnuTemplates->addAction(actGotoTemplateFolder);
    stDescription->setWordWrap(true);
    stDescription->setTextFormat(Qt::PlainText);
    // Room for three lines, so that short and long descriptions do not shift the lists above.
    stDescription->setMinimumHeight(stDescription->fontMetrics().lineSpacing() * 3);
    stDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stDescription->setFrameShape(QFrame::StyledPanel);

    auto* categoriesLabel = new QLabel(QStringLiteral("Categories:"));
    categoriesLabel->setBuddy(tvCategories);
    auto* templatesLabel = new QLabel(QStringLiteral("Templates:"));
    templatesLabel->setBuddy(lvTemplates);
    auto* left = new QVBoxLayout;
    left->addWidget(categoriesLabel);
    left->addWidget(tvCategories, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(templatesLabel);
    right->addWidget(lvTemplates, 1);
    auto* lists = new QHBoxLayout;
    lists->addLayout(left, 1);
    lists->addLayout(right, 2);

    lblFilename->setBuddy(edtFile);
    lblLocation->setBuddy(cbxDir);
    cbxDir->setEditable(true);
    cbxDir->setInsertPolicy(QComboBox::NoInsert);
    // The width comes from the minimum contents length and not from the entries, so a long path
    // does not stretch the dialog.
    cbxDir->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbxDir->setMinimumContentsLength(20);
    btnSelectDir->setToolTip(QStringLiteral("Select directory"));
    btnSelectDir->setFixedWidth(
        btnSelectDir->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    auto* more = new QGridLayout(gbMore);
    more->setColumnStretch(1, 1);
    more->addWidget(lblFilename, 0, 0);
    more->addWidget(edtFile, 0, 1, 1, 2);
    more->addWidget(lblLocation, 1, 0);
    more->addWidget(cbxDir, 1, 1);
    more->addWidget(btnSelectDir, 1, 2);

    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addLayout(lists, 1);
    panelLayout->addWidget(stDescription);
    panelLayout->addWidget(gbMore);

    // The first widget added becomes the current page, so the wizard opens on Panel1.
    fPages->addWidget(Panel1);
    fPages->addWidget(fFinishFrame);

    btnNext->hide();
    btnBack->hide();
    btnFinish->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {btnBack, btnNext, btnFinish, btnOK, btnCancel}) {
        // Without this, focus on a button would make it the default one; SetDefaultButton() alone
        // decides what Enter presses.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    SetDefaultButton(btnOK);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fPages, 1);
    layout->addLayout(buttons);
    resize(620, 460);
    setMinimumSize(480, 360);

    connect(tvCategories, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* aNode) { ShowCategory(aNode); });
    // Clicking the category that is already current does not change the current item, so the click
    // is handled as well and fills the list again.
    connect(tvCategories, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* aNode) { ShowCategory(aNode); });
    // Filling the list changes the selection several times. Those signals are skipped, and
    // ShowCategory() calls TemplateSelected() once at the end.
    connect(lvTemplates, &QListWidget::itemSelectionChanged, this, [this] {
        if (!fShowingCategory)
            TemplateSelected();
    });
    // A double click does what the visible button would do: OK for a file template, Next for a
    // project. With the button disabled it does nothing.
    connect(lvTemplates, &QListWidget::itemDoubleClicked, this, [this] {
        if (btnOK->isVisible() && btnOK->isEnabled())
            btnOK->click();
        else if (btnNext->isVisible() && btnNext->isEnabled())
            btnNext->click();
    });
    connect(lvTemplates, &QWidget::customContextMenuRequested, this, [this](const QPoint& aPos) {
        actGotoTemplateFolder->setEnabled(SelectedTemplate() != nullptr);
        mnuTemplates->popup(lvTemplates->viewport()->mapToGlobal(aPos));
    });
    connect(actGotoTemplateFolder, &QAction::triggered, this, [this] {
        if (TTemplateItem* t = SelectedTemplate())
            LocateInExplorer(t->SourceDirectory);
    });
    connect(edtFile, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(btnSelectDir, &QPushButton::clicked, this, [this] { SelectFolder(); });
    connect(btnOK, &QPushButton::clicked, this, &TdlgNew::accept);
    connect(btnFinish, &QPushButton::clicked, this, &TdlgNew::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TdlgNew::reject);
    connect(btnNext, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { BackClick(); });
}

TdlgNew::~TdlgNew() = default;

// The dialog lives only for this call, so each use starts with fresh fields. The answer is the
// dialog's result code.
int TdlgNew::Execute(const QString& InitialDir, const QString& Category)
{
    TdlgNew dialog(QApplication::activeWindow());
    dialog.Prepare(InitialDir, Category);
    return dialog.exec();
}

void TdlgNew::Prepare(const QString& InitialDir, const QString& Category)
{
    // The lists hold the templates that the refresh frees.
    tvCategories->clear();
    // ShowCategory() stores bare template pointers in these items, so they must be gone before
    // Refresh().
    lvTemplates->clear();
    if (IDEItemService)
        IDEItemService->Refresh();

    QStringList categories;
    const int count = IDEItemService ? IDEItemService->TemplateCount() : 0;
    for (int i = 0; i < count; ++i) {
        const QString category = IDEItemService->Templates(i)->Category;
        if (!categories.contains(category, Qt::CaseInsensitive))
            categories << category;
    }
    std::sort(categories.begin(), categories.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // Done after the sort, so the others stay in alphabetical order: files, projects, web becomes
    // projects, files, web.
    for (qsizetype i = 0; i < categories.size(); ++i)
        if (categories[i].compare(ProjectsCategory, Qt::CaseInsensitive) == 0) {
            categories.move(i, 0);
            break;
        }
    for (const QString& category : std::as_const(categories))
        new QTreeWidgetItem(tvCategories, QStringList{category});

    // Stays null when there are no templates or when the requested category does not exist; no
    // other category is chosen in its place.
    QTreeWidgetItem* node = nullptr;
    if (Category.isEmpty()) {
        node = tvCategories->topLevelItem(0);
    } else {
        for (int i = 0; i < tvCategories->topLevelItemCount() && !node; ++i)
            if (tvCategories->topLevelItem(i)->text(0).compare(Category, Qt::CaseInsensitive) == 0)
                node = tvCategories->topLevelItem(i);
    }
    if (node)
        tvCategories->setCurrentItem(node);
    // Setting the current item already fills the list through the signal, but a null node sends
    // none. This call covers that case and shows the empty state.
    ShowCategory(node);

    // The first folder that is not empty wins: the caller's, the active project's root, the active
    // file's folder, the recent path from the history, and last the default projects folder.
    QString folder = InitialDir;
    if (folder.isEmpty() && ProjectService && ProjectService->ActiveProject())
        folder = ProjectService->ActiveProject()->RootPath();
    if (folder.isEmpty() && EditorService && EditorService->HasActiveBuffer())
        folder = ParentDirectory(EditorService->ActiveBuffer()->FileName());
    if (folder.isEmpty()) {
        const QString fallback = AppOptions ? AppOptions->DefProjectsDir : QString();
        folder = AppOptions && AppOptions->HistoryIni()
                     ? AppOptions->HistoryIni()->ReadString(QStringLiteral("TdlgNew"),
                                                            QStringLiteral("TdlgNew.RecentPath"),
                                                            fallback)
                     : fallback;
    }
    cbxDir->setEditText(folder);

    UpdateButtons();
    edtFile->setFocus();
}

// An item can be current without being selected, and that counts as no choice. The cast relies on
// ShowCategory() storing nothing but TTemplateItem objects under this role; the pointer holds only
// until the next refresh.
TTemplateItem* TdlgNew::SelectedTemplate() const
{
    const QListWidgetItem* item = lvTemplates->currentItem();
    if (!item || !item->isSelected())
        return nullptr;
    return static_cast<TTemplateItem*>(item->data(Qt::UserRole).value<QObject*>());
}

// The template's extension is added only when the typed name has none. With the folder
// "/home/work" and a default name of "module.py", "main" gives "/home/work/main.py" and "main.txt"
// gives "/home/work/main.txt".
QString TdlgNew::Target() const
{
    QString name = edtFile->text();
    if (const TTemplateItem* t = SelectedTemplate();
        t && ExtractFileExtWithoutDot(name).isEmpty()) {
        const QString extension = ExtractFileExtWithoutDot(t->DefaultTargetName);
        if (!extension.isEmpty())
            name += u'.' + extension;
    }
    return QDir::cleanPath(WithSlash(cbxDir->currentText().trimmed()) + name);
}

void TdlgNew::ShowCategory(QTreeWidgetItem* aNode)
{
    // Stops a nested call, which a signal during the filling could cause, from clearing the list
    // halfway.
    if (fShowingCategory)
        return;
    fShowingCategory = true;
    // Lowers the flag on every way out, an exception included; otherwise the list would stop
    // reacting to selections. It runs after TemplateSelected() below.
    const auto done = qScopeGuard([this] { fShowingCategory = false; });
    lvTemplates->clear();
    if (aNode && IDEItemService) {
        const QString category = aNode->text(0);
        for (int i = 0; i < IDEItemService->TemplateCount(); ++i) {
            TTemplateItem* t = IDEItemService->Templates(i);
            if (t->Category != category)
                continue;
            auto* item = new QListWidgetItem(TemplateIcon(t), t->DisplayName, lvTemplates);
            item->setData(Qt::UserRole, QVariant::fromValue<QObject*>(t));
            item->setToolTip(t->Description);
        }
    }
    if (lvTemplates->count() > 0) {
        // The first template is chosen at once, so a name and a description are there without a
        // click. The row is also selected explicitly because SelectedTemplate() asks for both.
        lvTemplates->setCurrentRow(0);
        lvTemplates->item(0)->setSelected(true);
    }
    // Needed for an empty list too, where it shows the prompt to select an item and disables the
    // buttons.
    TemplateSelected();
}

void TdlgNew::TemplateSelected()
{
    const TTemplateItem* t = SelectedTemplate();
    QPalette palette = stDescription->palette();
    if (t) {
        // Undoes the red that the other branch leaves in the label's palette.
        palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
        stDescription->setText(u' ' + t->Description);
        lblFilename->setText(qobject_cast<const TProjectTemplate*>(t)
                                 ? QStringLiteral("&Project name:")
                                 : QStringLiteral("&Filename:"));
        // Choosing another template replaces the name typed so far; it is selected so that typing
        // overwrites it.
        edtFile->setText(t->DefaultTargetName);
        edtFile->selectAll();
    } else {
        palette.setColor(QPalette::WindowText, ErrorColour(this));
        stDescription->setText(QStringLiteral(" Select an item.."));
    }
    stDescription->setPalette(palette);
    // Setting the same text again sends no change signal, and the other branch sets no text at
    // all, so the buttons are updated here in any case.
    UpdateButtons();
}

void TdlgNew::UpdateButtons()
{
    const TTemplateItem* t = SelectedTemplate();
    // A name of blanks counts as empty here. Whether the name is a valid file name is checked only
    // in accept().
    const bool enabled = t && !edtFile->text().trimmed().isEmpty();
    btnOK->setEnabled(enabled);
    btnNext->setEnabled(enabled);
    // The second page keeps its own buttons.
    if (fPages->currentWidget() != Panel1)
        return;
    // The cast gives null for a null template, so with nothing selected the disabled OK is shown
    // and not Next.
    const bool project = qobject_cast<const TProjectTemplate*>(t) != nullptr;
    btnNext->setVisible(project);
    btnOK->setVisible(!project);
    SetDefaultButton(project ? btnNext : btnOK);
}

void TdlgNew::SetDefaultButton(QPushButton* aButton)
{
    // The flag is set on all three, so at most one of them is the default.
    for (QPushButton* button : {btnOK, btnNext, btnFinish})
        button->setDefault(button == aButton);
}

void TdlgNew::NextClick()
{
    TTemplateItem* t = SelectedTemplate();
    if (!t)
        return;
    fFinishFrame->memoLog->clear();
    ShowFinishPage();
    fLog.clear();
    // The template gets a pointer to this dialog's own list. The guard takes it back even when
    // PreInstantiniate() throws, because the template belongs to the service and can outlive the
    // dialog.
    t->MessageLog = &fLog;
    const auto forget = qScopeGuard([t] { t->MessageLog = nullptr; });
    // It receives the same full path that accept() computes later, as the name and folder cannot
    // be edited on the second page.
    t->PreInstantiniate(Target());
    fFinishFrame->memoLog->setPlainText(fLog.join(u'\n'));
    // An earlier failure may have left Finish disabled; going through Next again makes it usable.
    btnFinish->setEnabled(true);
    btnBack->show();
    btnNext->hide();
    btnOK->hide();
    btnFinish->show();
    SetDefaultButton(btnFinish);
    btnFinish->setFocus();
}

// The page must change before UpdateButtons(), which leaves OK and Next hidden as long as another
// page is current.
void TdlgNew::BackClick()
{
    fPages->setCurrentWidget(Panel1);
    btnBack->hide();
    btnFinish->hide();
    UpdateButtons();
    edtFile->setFocus();
}

void TdlgNew::ShowFinishPage()
{
    fPages->setCurrentWidget(fFinishFrame);
}

void TdlgNew::SelectFolder()
{
    TPromptRequest request;
    request.Kind = pkSelectFolder;
    request.Title = QStringLiteral("Select directory");
    request.Value = cbxDir->currentText();
    request.Folder = cbxDir->currentText();
    const TPromptAnswer answer = Prompt(request);
    // A cancelled prompt, or an answer without a folder, leaves the typed location alone.
    if (answer.Result == mrOk && !answer.Files.isEmpty())
        cbxDir->setEditText(answer.Files.first());
}

// OK, Finish and the Enter key arrive here. The checks throw like a failing template does, so each
// refusal goes through ShowFailure() and leaves the wizard open.
void TdlgNew::accept()
{
    TTemplateItem* t = SelectedTemplate();
    if (!t)
        return;
    try {
        // The name is one file name, so that the new item lands in the chosen folder.
        const QString name = edtFile->text();
        if (!IsValidFileName(name))
            throw ETemplateAbort(QStringLiteral("\"%1\" is not a valid file name.").arg(name));
        // Target() would turn an empty location into "/" and put the item in the root, and a
        // relative one would depend on the current directory; both are refused.
        if (!QDir::isAbsolutePath(cbxDir->currentText().trimmed()))
            throw ETemplateAbort(QStringLiteral("Choose the location as a full folder path."));
        // The wizard takes no input while the template is made; a long copy shows its own
        // progress window.
        setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Leaving the try block runs this guard before the catch handler, so ShowFailure() works
        // on an enabled dialog with the normal cursor. Without it a failure would leave the wizard
        // locked.
        const auto restore = qScopeGuard([this] {
            QApplication::restoreOverrideCursor();
            setEnabled(true);
        });
        // Set before Instantiniate(), which takes no path as an argument.
        t->TargetFullPath = Target();
        t->Instantiniate();
    } catch (const Exception& e) {
        ShowFailure(t->DisplayName, e.Message());
        return;
    }
    // Reached only on success; it leads to the base's done(), which saves the placement and
    // closes.
    TfrmBaseIDEForm::accept();
}

void TdlgNew::ShowFailure(const QString& aTemplateName, const QString& aReason)
{
    // Read before ShowFinishPage() switches the page, since afterwards the answer would be false
    // every time.
    const bool fromFirstPage = fPages->currentWidget() == Panel1;
    ShowFinishPage();
    QTextEdit* memo = fFinishFrame->memoLog;
    QTextCursor cursor(memo->document());
    // The report goes after the text already there, so the messages from Next stay readable above
    // it.
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat red;
    red.setForeground(ErrorColour(memo));
    QString text = QStringLiteral("Could not create a new %1!%2Reason:%3%4")
                       .arg(aTemplateName, QStringLiteral("\r\n"), QStringLiteral("\r\n"), aReason);
    // The reason may bring its own line breaks, so the whole text is brought to one kind.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!memo->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text, red);
    // Finish stays off until the user goes back and through Next again.
    btnFinish->setEnabled(false);
    // From the first page the way back is offered too, so that the name can be mended.
    if (fromFirstPage)
        btnBack->show();
}
