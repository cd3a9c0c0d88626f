/*
 * Builds the start page in two layers: TfrmWelcome lays out the visible parts, and TStartPage is
 * the editor page that creates it late. DoUnderlyingControlReady only puts the page on a waiting
 * list and watches its control. The content is then built by whichever comes first: the control
 * being visible once queued events have run, BuildWaitingPages, or a caller that needs
 * WelcomeFrame. All of these end in BuildFrame, which takes the page off the list and fills the
 * parts. Until then TStartPage itself keeps the feedback address.
 */
#include "Dialogs/uFrmWelcome.h"

#include "Dialogs/uFrmFeedback.h"
#include "Dialogs/uFrmHistory.h"
#include "Dialogs/uFrmNews.h"
#include "Dialogs/uFrmTipOfTheDay.h"
#include "Platform/Exception.h"
#include "Platform/uGuardedSlot.h"
#include "Platform/uThemeIcons.h"
#include "Services/EditorForm.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcIDEItems.h"
#include "Utils/uCommonUIFunctions.h"

#include <QAction>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

// The folded feedback panel's handle: the word written upwards.
class TVerticalCaption : public QWidget
{
public:
    TVerticalCaption(const QString& aText, QWidget* parent) : QWidget(parent), fText(aText)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedWidth(TfrmWelcome::FoldedFeedbackWidth);
        setMinimumHeight(fontMetrics().horizontalAdvance(fText) + 16);
        setToolTip(QStringLiteral("Send feedback"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Highlight));
        painter.setPen(palette().color(QPalette::HighlightedText));
        QFont font = painter.font();
        font.setBold(true);
        painter.setFont(font);
        // The origin moves to the lower end of the word, because after the turn by -90 degrees the
        // text runs upwards. A word 60 pixels wide starts at y 68 and ends at y 8. With a width of
        // 25 and an ascent of 12 the baseline lies at x 12 + 6 - 1 = 17. The metrics are read
        // after the bold font is set, since bold text is wider.
        painter.translate(width() / 2 + painter.fontMetrics().ascent() / 2 - 1,
                          8 + painter.fontMetrics().horizontalAdvance(fText));
        painter.rotate(-90);
        painter.drawText(0, 0, fText);
    }

private:
    QString fText;
};

QLabel* Heading(const QString& aText, QWidget* parent)
{
    auto* label = new QLabel(aText, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    label->setFont(font);
    label->setStyleSheet(
        QStringLiteral("border-bottom: 1px solid palette(mid); padding-bottom: 2px;"));
    return label;
}

QToolButton* StartButton(const char* aName, const QString& aCaption, const QString& aIcon,
                         QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(aName));
    button->setText(aCaption);
    button->setIcon(ThemeIcon(aIcon));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void RunMainAction(const char* aName)
{
    // The lookup may be unset and may find no action; the click then does nothing, as it does for
    // a disabled action.
    const auto& lookup = EditorFormServices().MainAction;
    QAction* action = lookup ? lookup(QLatin1String(aName)) : nullptr;
    if (action && action->isEnabled())
        action->trigger();
}

// Both HTML views show the page's own background, whatever the theme makes it.
void MatchBackground(QTextBrowser* aView)
{
    // The viewport is a widget of its own, so the fill has to be turned off on both.
    aView->setAutoFillBackground(false);
    aView->viewport()->setAutoFillBackground(false);
}

int ShiftState()
{
    return CurrentShiftState();
}

} // namespace

TfrmWelcome::TfrmWelcome(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmWelcome"));
    // Unlike NoContextMenu this does not pass the request on to the parent; right clicks arrive in
    // mousePressEvent.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAutoFillBackground(true);

    frmHistory1 = new TfrmHistory(this);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    SpeedButton1 = StartButton("SpeedButton1", QStringLiteral("Reload last session"),
                               QStringLiteral("view-refresh"), Panel1);
    SpeedButton2 = StartButton("SpeedButton2", QStringLiteral("New Python Module"),
                               QStringLiteral("document-new"), Panel1);
    SpeedButton3 = StartButton("SpeedButton3", QStringLiteral("New Project.."),
                               QStringLiteral("folder"), Panel1);
    SpeedButton4 = StartButton("SpeedButton4", QStringLiteral("Open Files.."),
                               QStringLiteral("document-open"), Panel1);
    SpeedButton5 = StartButton("SpeedButton5", QStringLiteral("Open Projects.."),
                               QStringLiteral("folder-open"), Panel1);
    auto* buttons = new QVBoxLayout(Panel1);
    buttons->setContentsMargins(0, 0, 0, 0);
    for (QToolButton* button :
         {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5})
        buttons->addWidget(button);
    buttons->addStretch(1);
    connect(SpeedButton1, &QToolButton::clicked, this,
            GuardedSlot("reloading the last session", [] {
                if (AppOptions)
                    AppOptions->SessionOptions()->LoadSessionSnapshot();
            }));
    connect(SpeedButton2, &QToolButton::clicked, this,
            GuardedSlot("making a new module", [] { RunMainAction("actFileNewModule"); }));
    connect(SpeedButton3, &QToolButton::clicked, this, GuardedSlot("making a new project", [] {
                ExecuteNewItemWizard(QString(), QStringLiteral("projects"));
            }));
    connect(SpeedButton4, &QToolButton::clicked, this,
            GuardedSlot("opening files", [] { RunMainAction("actFileOpen"); }));
    connect(SpeedButton5, &QToolButton::clicked, this,
            GuardedSlot("opening a project", [] { RunMainAction("actFileOpenProject"); }));

    frmNews = new TfrmNews(this);
    frmTipOfTheDay1 = new TfrmTipOfTheDay(this);
    pnlNewVersion = new QLabel(QStringLiteral("Newer version available >> "), this);
    pnlNewVersion->setObjectName(QStringLiteral("pnlNewVersion"));
    pnlNewVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pnlNewVersion->setStyleSheet(
        QStringLiteral("background-color: lime; color: black; padding: 2px 6px;"));
    pnlNewVersion->setCursor(Qt::PointingHandCursor);
    pnlNewVersion->hide();
    // A label has no clicked signal, so eventFilter catches the mouse release for it; the same
    // goes for Image4.
    pnlNewVersion->installEventFilter(this);

    auto* newsHeading = new QHBoxLayout;
    newsHeading->addWidget(Heading(QStringLiteral("News"), this), 1);
    newsHeading->addWidget(pnlNewVersion);

    fGrid = new QGridLayout;
    fGrid->setContentsMargins(12, 12, 12, 12);
    fGrid->setHorizontalSpacing(16);
    fGrid->setVerticalSpacing(10);
    fHistoryHeading = Heading(QStringLiteral("History"), this);
    fStartHeading = Heading(QStringLiteral("Getting Started"), this);
    fNewsHeading = new QWidget(this);
    fNewsHeading->setLayout(newsHeading);
    newsHeading->setContentsMargins(0, 0, 0, 0);
    // UpdateArrangement acts only on a change of fWide, so the first arrangement has to be made
    // here. The parts placed in the grid must exist by now.
    ArrangeColumns(true);

    pnlFeedback = new QWidget(this);
    pnlFeedback->setObjectName(QStringLiteral("pnlFeedback"));
    Image4 = new TVerticalCaption(QStringLiteral("Feedback"), pnlFeedback);
    Image4->setObjectName(QStringLiteral("Image4"));
    Image4->installEventFilter(this);
    frmFeedback1 = new TfrmFeedback(pnlFeedback);
    frmFeedback1->hide();
    auto* feedback = new QHBoxLayout(pnlFeedback);
    feedback->setContentsMargins(0, 0, 0, 0);
    feedback->addWidget(Image4, 0, Qt::AlignTop);
    feedback->addWidget(frmFeedback1, 1);
    // The width is also the panel's state: ToggleFeedback takes a panel narrower than
    // UnfoldedFeedbackWidth as folded.
    pnlFeedback->setFixedWidth(FoldedFeedbackWidth);

    pnlInsp = new QWidget(this);
    pnlInsp->setObjectName(QStringLiteral("pnlInsp"));
    JvInspector1 = new QTreeWidget(pnlInsp);
    JvInspector1->setObjectName(QStringLiteral("JvInspector1"));
    JvInspector1->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    auto* inspector = new QVBoxLayout(pnlInsp);
    inspector->setContentsMargins(0, 0, 0, 0);
    inspector->addWidget(JvInspector1);
    pnlInsp->setFixedWidth(260);
    pnlInsp->hide();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(fGrid, 1);
    layout->addWidget(pnlInsp);
    layout->addWidget(pnlFeedback);

    MatchBackground(frmNews->HTMLViewer1);
    MatchBackground(frmTipOfTheDay1->HTMLViewer1);
    // The label belongs to this page's heading row, but the news frame gets a pointer to it. A
    // click reads the address from the label's NewVersionAddress property.
    frmNews->NewVersionGreenPanel = pnlNewVersion;
}

// Takes the seven parts out of the grid and places them anew. The widgets themselves stay alive
// and keep their contents, as removeWidget only ends the grid's hold on them.
void TfrmWelcome::ArrangeColumns(bool aWide)
{
    fWide = aWide;
    for (QWidget* part : {static_cast<QWidget*>(fHistoryHeading), fStartHeading, fNewsHeading,
                          static_cast<QWidget*>(frmHistory1), Panel1,
                          static_cast<QWidget*>(frmNews), static_cast<QWidget*>(frmTipOfTheDay1)})
        fGrid->removeWidget(part);
    // Stretch factors outlive the widgets in a grid. Left alone, the wide layout's factor 5 on
    // column 2 would keep an empty third column in the narrow one. Four covers the columns 0 to 2
    // and the rows 0 to 3 used below.
    for (int i = 0; i < 4; ++i) {
        fGrid->setColumnStretch(i, 0);
        fGrid->setRowStretch(i, 0);
    }
    if (aWide) {
        // History | Getting Started over the tip | News over the tip.
        fGrid->addWidget(fHistoryHeading, 0, 0);
        fGrid->addWidget(fStartHeading, 0, 1);
        fGrid->addWidget(fNewsHeading, 0, 2);
        fGrid->addWidget(frmHistory1, 1, 0, 2, 1);
        fGrid->addWidget(Panel1, 1, 1);
        fGrid->addWidget(frmNews, 1, 2);
        // One row high and two columns wide, under both the buttons and the news; the history
        // beside it spans rows 1 and 2.
        fGrid->addWidget(frmTipOfTheDay1, 2, 1, 1, 2);
        fGrid->setColumnStretch(0, 5);
        fGrid->setColumnStretch(1, 3);
        fGrid->setColumnStretch(2, 5);
        fGrid->setRowStretch(1, 3);
        fGrid->setRowStretch(2, 1);
    } else {
        // Narrow: History | Getting Started, then News | the tip.
        fGrid->addWidget(fHistoryHeading, 0, 0);
        fGrid->addWidget(fStartHeading, 0, 1);
        fGrid->addWidget(frmHistory1, 1, 0);
        fGrid->addWidget(Panel1, 1, 1);
        fGrid->addWidget(fNewsHeading, 2, 0);
        fGrid->addWidget(frmNews, 3, 0);
        // Two rows high, so the tip stands beside both the news heading and the news.
        fGrid->addWidget(frmTipOfTheDay1, 2, 1, 2, 1);
        fGrid->setColumnStretch(0, 3);
        fGrid->setColumnStretch(1, 2);
        fGrid->setRowStretch(1, 1);
        fGrid->setRowStretch(3, 1);
    }
}

// Chooses the layout by the width left for the columns, so it must run after each change of a side
// panel too. A page 760 wide has 735 left with the feedback folded, which is wide, but 410 with it
// unfolded, which is narrow. Nothing is moved while the choice stays the same.
void TfrmWelcome::UpdateArrangement()
{
    const int columns =
        width() - pnlFeedback->width() - (pnlInsp->isVisible() ? pnlInsp->width() : 0);
    const bool wide = columns >= WideLayoutWidth;
    if (wide != fWide)
        ArrangeColumns(wide);
}

void TfrmWelcome::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateArrangement();
}

void TfrmWelcome::ToggleFeedback()
{
    // setFixedWidth resizes the panel at once, so UpdateArrangement below already reckons with the
    // new width.
    const bool unfold = pnlFeedback->width() < UnfoldedFeedbackWidth;
    frmFeedback1->setVisible(unfold);
    pnlFeedback->setFixedWidth(unfold ? UnfoldedFeedbackWidth : FoldedFeedbackWidth);
    UpdateArrangement();
    if (unfold)
        frmFeedback1->Memo1->setFocus();
}

void TfrmWelcome::InspectObject(QObject* aTarget)
{
    // Kept as a QPointer: when the target is destroyed it turns null, and a later refresh just
    // empties the table.
    fInspected = aTarget;
    JvInspector1->clear();
    if (!aTarget)
        return;
    const QMetaObject* meta = aTarget->metaObject();
    // propertyCount includes the inherited properties. The values are a snapshot, and one without
    // a text form leaves its cell empty.
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        auto* item = new QTreeWidgetItem(JvInspector1);
        item->setText(0, QLatin1String(property.name()));
        item->setText(1, property.read(aTarget).toString());
    }
}

// Serves the two widgets that have the page as their filter. A left release on either is used up
// here; other events go on as usual.
bool TfrmWelcome::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    if (aEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(aEvent)->button() == Qt::LeftButton) {
        if (aWatched == Image4) {
            ToggleFeedback();
            return true;
        }
        if (aWatched == pnlNewVersion) {
            // A label without the property gives an empty address and so an empty scheme: nothing
            // is opened, yet the click is still used up.
            const QString address = pnlNewVersion->property("NewVersionAddress").toString();
            const QUrl url(address);
            if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                ShellOpen(address);
            return true;
        }
    }
    return QWidget::eventFilter(aWatched, aEvent);
}

void TfrmWelcome::mousePressEvent(QMouseEvent* event)
{
    const int shift = ShiftState();
    if (shift == 5) {
        // Reads the same target again, so the table shows its present values. Showing the panel
        // takes 260 pixels from the columns, hence the new arrangement.
        InspectObject(fInspected);
        pnlInsp->show();
        UpdateArrangement();
    } else if (shift == 6) {
        throw Exception(
            QStringLiteral("Test exception! (You must have clicked here with ctrl+alt!)"));
    }
    QWidget::mousePressEvent(event);
}

// ---- The page -------------------------------------------------------------------------------

namespace {

// Pages whose content waits for the window's first frame.
QList<QPointer<TStartPage>>& WaitingPages()
{
    // Built on first use and shared by the pages. The entries are QPointers, so a page destroyed
    // while waiting leaves a null instead of a dangling pointer.
    static QList<QPointer<TStartPage>> pages;
    return pages;
}

} // namespace

TStartPage::TStartPage(TPageMasterModel* aMaster) : TBasePageModel(aMaster) {}

void TStartPage::DoUnderlyingControlReady()
{
    SetCaption(QStringLiteral("Start page"));
    // The content takes a while to build. A page that files opened at start-up put behind
    // them is built after the window's first frame, or as soon as it comes to the front.
    UnderlyingControl()->installEventFilter(this);
    // The list serves BuildWaitingPages. The call after it covers a control that is visible
    // already and may send no further Show event.
    WaitingPages().append(this);
    BuildWhenShown();
}

bool TStartPage::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    if (aWatched == UnderlyingControl() && aEvent->type() == QEvent::Show && !fWelFrame)
        BuildWhenShown();
    return TBasePageModel::eventFilter(aWatched, aEvent);
}

void TStartPage::BuildWhenShown()
{
    // Once the events already queued have run: the files given at start-up open then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested when the call runs, not when it is queued: by then the page may have gone
            // behind another or been built. Several queued calls therefore do no harm. With the
            // page as context object, Qt drops the call if the page is destroyed first.
            if (!fWelFrame && UnderlyingControl() && UnderlyingControl()->isVisible())
                BuildFrame();
        },
        Qt::QueuedConnection);
}

void TStartPage::BuildWaitingPages()
{
    // The list is emptied before the loop because BuildFrame removes its page from it, which would
    // change the list being walked. Pages are built here whether visible or not.
    const QList<QPointer<TStartPage>> pages = std::exchange(WaitingPages(), {});
    for (const QPointer<TStartPage>& page : pages)
        if (page)
            page->WelcomeFrame();
}

// Still returns null when the page has no underlying control, so callers have to check.
TfrmWelcome* TStartPage::WelcomeFrame()
{
    if (!fWelFrame)
        BuildFrame();
    return fWelFrame;
}

void TStartPage::BuildFrame()
{
    QWidget* sheet = UnderlyingControl();
    if (!sheet || fWelFrame)
        return;
    // From here on the page waits neither for a Show event nor for BuildWaitingPages.
    sheet->removeEventFilter(this);
    WaitingPages().removeAll(this);
    fWelFrame = new TfrmWelcome(sheet);
    QLayout* layout = sheet->layout();
    if (!layout) {
        layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(fWelFrame);
    fWelFrame->show();
    // Hands over the address set before the edit existed; from now on the edit holds the current
    // one.
    fWelFrame->frmFeedback1->Edit1->setText(fFeedbackEmail);
    fWelFrame->frmHistory1->Reload();
    fWelFrame->frmTipOfTheDay1->LoadTips();
    fWelFrame->frmNews->HandleAppStartup();
    // Only fills the inspector, whose panel stays hidden until mousePressEvent shows it.
    if (TPageMasterModel* host = Master())
        fWelFrame->InspectObject(host->UnderlyingControl());
}

void TStartPage::ReloadHistory()
{
    // A page not built yet needs nothing, as BuildFrame loads the history itself.
    if (fWelFrame)
        fWelFrame->frmHistory1->Reload();
}

void TStartPage::FocusFilter()
{
    if (TfrmWelcome* frame = WelcomeFrame())
        frame->frmHistory1->edtFilter->setFocus();
}

QString TStartPage::FeedbackEmail() const
{
    // Once the edit exists it comes first, because the user may have typed another address there.
    return fWelFrame ? fWelFrame->frmFeedback1->Edit1->text() : fFeedbackEmail;
}

void TStartPage::SetFeedbackEmail(const QString& aEmail)
{
    fFeedbackEmail = aEmail;
    if (fWelFrame)
        fWelFrame->frmFeedback1->Edit1->setText(aEmail);
}

void TStartPage::Register()
{
    // Nothing waits at this point: the function is only handed over. When called, it waits for the
    // news downloads and then for the feedback posts.
    TStartPageService::SetPageClass(TBasePageModelClass::Of<TStartPage>(), [] {
        TfrmNews::WaitForDownloads();
        TfrmFeedback::WaitForPosts();
    });
}
