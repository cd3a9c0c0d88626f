/*
 * Builds an editor window and keeps its status bar, menus and actions in step with the active
 * buffer. Page events go from the page host to the editor service and then refresh the actions of
 * the editor windows, while status texts come from the page host through TStatusBarStub into the
 * panels. Focus changes tell the service which window is active, and many actions then ask the
 * service for its active buffer instead of looking at their own window. Calls out of the editor
 * layer go through the one EditorFormServices() table, where empty entries are skipped.
 * Construction order matters: the page host first, then the actions, then the menus that hold
 * them.
 */
#include "Services/EditorForm.h"

#include "Editor/PageMasterView.h"
#include "Editor/ThemeStyle.h"
#include "Platform/Exception.h"
#include "Platform/uGuardedSlot.h"
#include "Services/FileFormattingActions.h"
#include "Services/uGUIThemes.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcProjects.h"
#include "Services/uUpperLayers.h"
#include "Utils/uCommonUIFunctions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Gives nullptr both when there is no editor service and when no buffer is active, so callers need
// a single null test before they act.
TBufferPage* ActiveBuffer()
{
    return EditorService && EditorService->HasActiveBuffer() ? EditorService->ActiveBuffer()
                                                             : nullptr;
}

// Gives nullptr when the MainAction entry is empty as well as when the lookup finds nothing.
QAction* MainAction(const char* aName)
{
    const TEditorFormServices& services = EditorFormServices();
    return services.MainAction ? services.MainAction(QString::fromLatin1(aName)) : nullptr;
}

// A main action in a menu; left out until the main action list has it.
void AddMainAction(QMenu* aMenu, const char* aName)
{
    if (QAction* action = MainAction(aName))
        aMenu->addAction(action);
}

TBreakpoint* BreakpointAtCaret(TBufferPage* aBuffer)
{
    const TEditorFormServices& services = EditorFormServices();
    return services.BreakpointAtCaret ? services.BreakpointAtCaret(aBuffer) : nullptr;
}

} // namespace

// The table is shared by all editor windows and returned by reference, so an entry assigned
// through it takes effect at the next call that reads it.
TEditorFormServices& EditorFormServices()
{
    // The initializers are positional and must follow the field order of TEditorFormServices:
    // MainAction, SearchSelectedText, ShowBreakpointProperties, ShowEditorOptions, DropFiles,
    // BreakpointAtCaret. A field inserted in the middle of the struct shifts them. The main window
    // is looked up on each call, so it need not exist when the table is first used.
    static TEditorFormServices services{[](const QString& aName) -> QAction* {
                                            QMainWindow* main = IDEMainWindow();
                                            return main ? main->findChild<QAction*>(aName)
                                                        : nullptr;
                                        },
                                        {},
                                        {},
                                        {},
                                        [](const QStringList& aFiles) {
                                            if (EditorService)
                                                EditorService->Open(aFiles);
                                        },
                                        {}};
    return services;
}

// ---------------------------------------------------------------------------------------------
// The encoding panel

TEncodingPanel::TEncodingPanel(QWidget* parent)
    : QLabel(parent), fColor(palette().color(QPalette::Window))
{
    // A child widget does not paint its Window colour by itself; without this the shading would
    // change the palette and nothing on screen.
    setAutoFillBackground(true);
}

// Works from the current fColor and stores the result there, so calls add up; the callers use
// fHovered to pair each darkening with one lightening.
void TEncodingPanel::Shade(int aPercent)
{
    // The step comes from the absolute value, so both directions move by the same amount: 5 per
    // cent is 12.75, rounded to 13. A channel of 240 goes to 227 with Shade(-5) and back to 240
    // with Shade(5).
    const int step = int(std::lround(std::abs(aPercent) * 2.55));
    const auto move = [&](int c) { return std::clamp(aPercent < 0 ? c - step : c + step, 0, 255); };
    fColor = QColor(move(fColor.red()), move(fColor.green()), move(fColor.blue()));
    QPalette p = palette();
    p.setColor(QPalette::Window, fColor);
    setPalette(p);
}

void TEncodingPanel::SetBaseColor(const QColor& aColor)
{
    fColor = aColor;
    // With the mouse over the panel the new colour is darkened at once, because the coming
    // leaveEvent will lighten it by the same step: a base of 200 shows as 187 now and as 200 after
    // the leave.
    if (fHovered)
        Shade(-5);
    else {
        QPalette p = palette();
        p.setColor(QPalette::Window, fColor);
        setPalette(p);
    }
}

void TEncodingPanel::enterEvent(QEnterEvent* event)
{
    // A pop-up that takes the mouse can swallow the leave: never darken twice.
    if (!fHovered)
        Shade(-5);
    // Set even when it was already true; leaveEvent relies on it to know that a darkening is still
    // to be undone.
    fHovered = true;
    QLabel::enterEvent(event);
}

void TEncodingPanel::leaveEvent(QEvent* event)
{
    // A leave without a counted enter must not lighten the panel beyond its base colour.
    if (fHovered)
        Shade(5);
    fHovered = false;
    QLabel::leaveEvent(event);
}

// Reacts to the press of any mouse button, not to the release; the window connects Clicked to the
// format menu.
void TEncodingPanel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    emit Clicked();
}

// ---------------------------------------------------------------------------------------------
// The note panel

TNotePanel::TNotePanel(QWidget* parent) : QLabel(parent) {}

// The label keeps the full note as its text; shortening happens only when painting, so a wider
// panel can show more of it again without a new call.
void TNotePanel::SetNote(const QString& aNote)
{
    setText(aNote);
    UpdateToolTip();
}

QString TNotePanel::DisplayedText() const
{
    // The margin counts on both sides: 200 pixels of contents with a margin of 4 leave 192 for the
    // text. In a very narrow panel the result can fall below zero, hence the qMax in the next
    // statement.
    const int room = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(text(), Qt::ElideRight, qMax(room, 0));
}

// A QLabel normally asks for the width of its text as a minimum. Zero lets the layout squeeze the
// panel, so a long note cannot push the window wider; the height is still the label's own.
QSize TNotePanel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

// Replaces QLabel's painting, which would draw the whole text and cut it off at the edge without
// an ellipsis.
void TNotePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(
        &painter, contentsRect().adjusted(margin(), margin(), -margin(), -margin()),
        int(alignment()), palette(), isEnabled(), DisplayedText(), foregroundRole());
}

void TNotePanel::resizeEvent(QResizeEvent* event)
{
    // The width decides whether the note fits, so the tooltip is worked out again after each
    // resize.
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

void TNotePanel::UpdateToolTip()
{
    // An empty tip means that the note fits and removes a tooltip left from a longer note or a
    // narrower panel.
    const QString tip = DisplayedText() == text() ? QString() : text();
    // Setting a tooltip sends a change event even for an equal text, so an unchanged tip is not
    // set again.
    if (toolTip() != tip)
        setToolTip(tip);
}

// ---------------------------------------------------------------------------------------------
// The window

TEditorForm::TEditorForm(QWidget* parent)
    : QWidget(parent), fPnlEditor(new QWidget(this)), fStatusBar(new QStatusBar(this)),
      fEncodingPanel(new TEncodingPanel(this)), fEditorActionList(new QObject(this)),
      fPopBuffers(new QMenu(this)), fPopTabs(new QMenu(this))
{
    setObjectName(QStringLiteral("EditorForm"));
    setWindowTitle(QStringLiteral("Editor"));
    setAcceptDrops(true);
    fPnlEditor->setObjectName(QStringLiteral("pnlEditor"));
    fStatusBar->setObjectName(QStringLiteral("dxStatusBar1"));
    fStatusBar->setSizeGripEnabled(false);
    fStatusBar->setFixedHeight(20);
    fEditorActionList->setObjectName(QStringLiteral("EditorActionList"));
    fPopBuffers->setObjectName(QStringLiteral("popBuffers"));
    fPopTabs->setObjectName(QStringLiteral("popTabs"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch of 1 gives all spare height to the editor area; the status bar keeps its fixed
    // 20 pixels.
    layout->addWidget(fPnlEditor, 1);
    layout->addWidget(fStatusBar);
    auto* editorLayout = new QVBoxLayout(fPnlEditor);
    editorLayout->setContentsMargins(0, 0, 0, 0);

    // Panel 0 shows the page's note; 1 the caret, 2 the modified text, 3 the read-only text (red),
    // 4 the encoding.
    for (int i = 0; i < int(fPanels.size()); ++i) {
        // SetPanelText casts panel 0 to TNotePanel without a check, so index 0 must stay a
        // TNotePanel.
        fPanels[i] = i == 0 ? new TNotePanel(this) : new QLabel(this);
        fPanels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        fStatusBar->addWidget(fPanels[i]);
    }
    // Must run with true before the first caret text arrives. An unfitted widget has Qt's huge
    // default maximum width, and FitCaretPanel(false) would take that as the width already
    // reached.
    FitCaretPanel(true);
    // The panel is a plain QLabel without a click signal; eventFilter turns its mouse presses into
    // "go to line" and watches its font and style.
    fPanels[1]->installEventFilter(this);
    fPanels[2]->setMinimumWidth(60);
    fPanels[3]->setStyleSheet(QStringLiteral("color: red; font-family: Tahoma;"));
    fEncodingPanel->setObjectName(QStringLiteral("EncodingPanel"));
    fEncodingPanel->setMinimumWidth(150);
    fEncodingPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A permanent widget stands at the right end of the status bar and is not covered by temporary
    // messages.
    fStatusBar->addPermanentWidget(fEncodingPanel);
    fStatusBar->setAutoFillBackground(true);
    fThemeLink = std::make_unique<TThemeObserverLink>();
    // The callback captures this; the link is a member of the window, so the window owns the
    // connection.
    fThemeLink->Connect([this](TIDETheme* aTheme) { ApplyTheme(aTheme); });

    // Created before the page host, which works on this control and is destroyed ahead of it.
    fPageMasterControl = CreatePageMasterView(fPnlEditor, nullptr);
    editorLayout->addWidget(fPageMasterControl);
    fPageMasterControl->SetPopupMenu(fPopTabs);
    fPageMaster = std::make_unique<TBuilderPageMaster>(fPageMasterControl);
    fPageMaster->SetTabsPopup(fPopTabs);
    fPageMaster->SetMemosPopup(fPopBuffers);
    // Data3 is handed on by reference, so an answer the service writes there, such as a refusal to
    // close, gets back to the page host. The actions are refreshed after the service has handled
    // the event, so they see its new state.
    fPageMaster->SetOnDocumentEvent([this](TDocumentEvent aDocumentEvent, TBasePageModel* aPage,
                                           const QString& Data1, void* Data2, intptr_t& Data3) {
        if (EditorService)
            EditorService->Handle_EditorForm_PageMaster_DocumentEvent(aDocumentEvent, aPage, Data1,
                                                                      Data2, Data3);
        // Not while the page host itself goes.
        if (fPageMaster)
            UpdateAllActions();
    });
    // The page host owns the stub, while the stub holds the window only through a QPointer and
    // does not keep it alive.
    fPageMaster->SetStatusBar(std::make_unique<TStatusBarStub>(this));

    // The menus add these actions by pointer, so CreateActions must come before CreateMenus, and
    // both before UpdateActions, which sets the states of the actions.
    CreateActions();
    CreateMenus();
    connect(fEncodingPanel, &TEncodingPanel::Clicked, this,
            GuardedSlot("showing the format menu", [this] { dxStatusBar1Panels3Click(); }));
    InstallActiveControlTracker();
    UpdateActions();
}

// reset() empties fPageMaster before it deletes the page host, so a document event sent while the
// pages go finds it null and skips UpdateAllActions. The child widgets are deleted later, by the
// QWidget destructor.
TEditorForm::~TEditorForm()
{
    // Pages go before the tab control that shows their sheets.
    fPageMaster.reset();
}

void TEditorForm::ApplyTheme(const TIDETheme* aTheme)
{
    const TceThemeStyle* style =
        aTheme ? aTheme->FindStyle(QStringLiteral("Editor.Statusbar")) : nullptr;
    // Without a theme, or with one that lacks this style, the colours in use stay as they are.
    if (!style)
        return;
    QPalette p = fStatusBar->palette();
    const QColor back = TColorToQColor(style->BgColor());
    const QColor text = TColorToQColor(style->Font().Color);
    // An invalid colour is skipped, so a style may set only the background or only the text and
    // leave the other from the current palette.
    if (back.isValid())
        p.setColor(QPalette::Window, back);
    if (text.isValid()) {
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Text, text);
    }
    fStatusBar->setPalette(p);
    // The encoding panel has a background of its own and must be told. The colour is read back
    // from p, so it is right even when the style gave no valid background.
    fEncodingPanel->SetBaseColor(p.color(QPalette::Window));
}

void TEditorForm::CreateActions()
{
    // Fills the field passed by reference, and names the action after it so that it can be found
    // by object name. aHint may be nullptr. The same name also labels the guarded slot that runs
    // aExecute.
    const auto make = [this](QAction*& aField, const char* aName, const char* aCaption,
                             const char* aHint, auto aExecute) {
        aField = new QAction(QString::fromUtf8(aCaption), fEditorActionList);
        aField->setObjectName(QString::fromLatin1(aName));
        if (aHint) {
            aField->setToolTip(QString::fromUtf8(aHint));
            aField->setStatusTip(QString::fromUtf8(aHint));
        }
        connect(aField, &QAction::triggered, this, GuardedSlot(aName, aExecute));
    };
    // This action and those that use ActiveBuffer() work on the service's active buffer, whichever
    // window that is in. The page actions below use this window's own fPageMaster.
    make(actSearchInThisFile, "actSearchInThisFile", "in This Document",
         "Search for selected text in current document", [] {
             const QString text = SearchText();
             if (!text.isEmpty() && EditorFormServices().SearchSelectedText)
                 EditorFormServices().SearchSelectedText(text, false);
         });
    // Does nothing without an active project, in step with UpdateActions, which also disables it
    // then.
    make(actSearchInProject, "actSearchInProject", "in Current Project",
         "Search for selected text in current project", [] {
             const QString text = SearchText();
             if (!text.isEmpty() && ProjectService && ProjectService->ActiveProject() &&
                 EditorFormServices().SearchSelectedText)
                 EditorFormServices().SearchSelectedText(text, true);
         });
    make(actReloadFile, "actReloadFile", "Reload File From Disk", "Refresh the document from disk",
         [] {
             if (EditorService)
                 EditorService->ReloadActiveBuffer();
         });
    // The page count is checked here too, because the enabled state comes from the pages of all
    // windows: this window may be empty while another has pages.
    make(actNextPage, "actNextPage", "Next page", nullptr, [this] {
        if (fPageMaster->PageCount() > 0)
            fPageMaster->SelectNextPage();
    });
    make(actPrevPage, "actPrevPage", "Prev Page", nullptr, [this] {
        if (fPageMaster->PageCount() > 0)
            fPageMaster->SelectPreviousPage();
    });
    make(actCloseAll, "actCloseAll", "Close &All", nullptr,
         [this] { fPageMaster->CloseAllPages(); });
    make(actLocateInShell, "actLocateInShell", "Locate in File Manager..", nullptr, [] {
        if (TBufferPage* buffer = ActiveBuffer())
            LocateInExplorer(buffer->FileName());
    });
    make(actCommandPrompt, "actCommandPrompt", "Command Prompt in the Folder of This..", nullptr,
         [] {
             if (TBufferPage* buffer = ActiveBuffer())
                 OpenCommandPromptAt(QFileInfo(buffer->FileName()).absolutePath());
         });
    make(actCopyFilenametoClipboard, "actCopyFilenametoClipboard", "Copy Filename to Clipboard",
         nullptr, [] {
             if (TBufferPage* buffer = ActiveBuffer())
                 QGuiApplication::clipboard()->setText(buffer->FileName());
         });
    // Both carbon copies share one method and differ only in the position given for the new
    // window.
    make(actCarbonCopyRight, "actCarbonCopyRight", "Carbon Copy to Right..", nullptr,
         [this] { CarbonCopy(nepRight); });
    make(actCarbonCopyInNewWindow, "actCarbonCopyInNewWindow", "Carbon Copy in New Window..",
         nullptr, [this] { CarbonCopy(nepFloating); });
    make(actShowShellMenu, "actShowShellMenu", "Shell Menu.. (Ctrl + Right Click)", nullptr, [] {
        if (TBufferPage* buffer = ActiveBuffer())
            ShowShellContextMenu(buffer->FileName(), QCursor::pos());
    });

    // Ahead of the editor and of the tab control, which would take Ctrl+Tab for themselves; only
    // while the focus is in this window. Shift+Tab arrives as Backtab.
    // Ctrl+PgDn and Ctrl+PgUp too, unless the editor's key mapping keeps them (the default
    // scheme moves the caret to the bottom and the top of the page with them).
    actNextPage->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    actPrevPage->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                               QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
    // A shortcut with this context fires only while the focus is in a widget the action was added
    // to, or in a child of it. Being listed under fEditorActionList is not enough, so the window
    // itself must get both actions.
    for (QAction* action : {actNextPage, actPrevPage}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
}

void TEditorForm::CreateMenus()
{
    // The editors' menu.
    fPmiBreakProps = fPopBuffers->addAction(QStringLiteral("Breakpoint Properties..."));
    fPmiBreakProps->setObjectName(QStringLiteral("pmiBreakProps"));
    fPmiBreakProps->setStatusTip(QStringLiteral("Show Breakpoint Properties dialog"));
    // Stays hidden until popBuffersPopup finds a breakpoint for the editor that opened the menu.
    fPmiBreakProps->setVisible(false);
    connect(fPmiBreakProps, &QAction::triggered, this,
            GuardedSlot("showing the breakpoint properties", [] {
                TBreakpoint* breakpoint = BreakpointAtCaret(ActiveBuffer());
                // Holds because popBuffersPopup shows the item only when the caret line has a
                // breakpoint; whoever changes that condition must keep the two in step.
                VELMOR_ASSERT(breakpoint != nullptr);
                if (EditorFormServices().ShowBreakpointProperties)
                    EditorFormServices().ShowBreakpointProperties(breakpoint);
            }));
    fPopBuffers->addSeparator();
    // Main actions are looked up once, while the window is being built, so they must exist by then
    // to appear here. If a whole group is left out, QMenu by default folds the neighbouring
    // separators into one.
    AddMainAction(fPopBuffers, "actFileClose");
    fPopBuffers->addSeparator();
    for (const char* name :
         {"actEditCut", "actEditCopy", "actEditPaste", "actEditDelete", "actEditSelectAll"})
        AddMainAction(fPopBuffers, name);
    fPopBuffers->addSeparator();
    fSubitemSearchText = fPopBuffers->addMenu(QStringLiteral("Search For Selected Text"));
    fSubitemSearchText->setObjectName(QStringLiteral("subitemSearchText"));
    fSubitemSearchText->addAction(actSearchInThisFile);
    fSubitemSearchText->addAction(actSearchInProject);
    fPopBuffers->addSeparator();
    QAction* options = fPopBuffers->addAction(QStringLiteral("&Editor Options..."));
    options->setObjectName(QStringLiteral("pmiEditorOptions"));
    options->setStatusTip(QStringLiteral("Show Editor Options dialog"));
    connect(options, &QAction::triggered, this, GuardedSlot("showing the editor options", [] {
                if (EditorFormServices().ShowEditorOptions)
                    EditorFormServices().ShowEditorOptions();
            }));
    // Refreshed just before showing, because caret moves and selections do not run UpdateActions
    // by themselves in this window.
    connect(fPopBuffers, &QMenu::aboutToShow, this,
            GuardedSlot("preparing the editor menu", [this] { popBuffersPopup(); }));

    // The tabs' menu.
    AddMainAction(fPopTabs, "actFileClose");
    AddMainAction(fPopTabs, "actFileCloseAllbutThis");
    fPopTabs->addAction(actCloseAll);
    fPopTabs->addSeparator();
    fPopTabs->addAction(actReloadFile);
    AddMainAction(fPopTabs, "actFileRename");
    // Hidden items: hiding the action itself would hide it everywhere.
    fPopTabs->addSeparator()->setVisible(false);
    // A separate item with the same caption, so that it can be hidden here while
    // actCarbonCopyRight itself stays visible; triggering it triggers that action.
    QAction* carbonCopy = fPopTabs->addAction(actCarbonCopyRight->text());
    carbonCopy->setObjectName(QStringLiteral("miCarbonCopyRight"));
    carbonCopy->setVisible(false);
    connect(carbonCopy, &QAction::triggered, actCarbonCopyRight, &QAction::trigger);
    fMiTabGroupRight = fPopTabs->addAction(QStringLiteral("New Tab Group Right"));
    fMiTabGroupRight->setObjectName(QStringLiteral("miTabGroupRight"));
    connect(fMiTabGroupRight, &QAction::triggered, this,
            GuardedSlot("moving the page to a new tab group", [this] { miTabGroupRightClick(); }));
    fMiTabGroupRight->setVisible(false);
    fPopTabs->addSeparator();
    for (QAction* action :
         {actCopyFilenametoClipboard, actCommandPrompt, actLocateInShell, actShowShellMenu})
        fPopTabs->addAction(action);
    // Enabled states are brought up to date before the tabs' menu appears, as popBuffersPopup does
    // for the editors' menu.
    connect(fPopTabs, &QMenu::aboutToShow, this, &TEditorForm::UpdateAllActions);

    // The status bar's format menu, over the one set of format actions.
    if (EditorService)
        fPopFileFormating = EditorService->FileFormattingActions()->CreateFormatMenu(this);
}

// ---------------------------------------------------------------------------------------------
// Updates

QString TEditorForm::SearchText()
{
    // Also decides whether the search actions are enabled, so what UpdateActions offers and what
    // the actions search for cannot differ in rule.
    TBufferPage* buffer = ActiveBuffer();
    TCoreEditorControl* memo = buffer ? buffer->Memo() : nullptr;
    if (memo == nullptr)
        return QString();
    // A selection over several lines gives an empty text and does not fall back to the word at the
    // caret; that word is used only when nothing is selected.
    if (memo->SelAvail())
        return memo->SelectionIsSingleLine() ? memo->SelectedText() : QString();
    return memo->WordAtCursor();
}

void TEditorForm::UpdateActions()
{
    // Counts pages in the whole service, not just in this window.
    const bool anyPage = EditorService && EditorService->HasAnyPage();
    const bool hasBuffer = ActiveBuffer() != nullptr;
    actCloseAll->setEnabled(anyPage);
    actNextPage->setEnabled(anyPage);
    for (QAction* action :
         {actReloadFile, actLocateInShell, actCommandPrompt, actShowShellMenu,
          actCopyFilenametoClipboard, actCarbonCopyRight, actCarbonCopyInNewWindow})
        action->setEnabled(hasBuffer);
    // A selection over several lines is nothing to search for.
    const bool usable = hasBuffer && !SearchText().isEmpty();
    actSearchInThisFile->setEnabled(usable);
    // On top of a usable text, the project search needs a project to search in.
    actSearchInProject->setEnabled(usable && ProjectService && ProjectService->ActiveProject());
}

void TEditorForm::UpdateAllActions()
{
    // Document events and focus changes can arrive while there is no editor service; then there is
    // nothing to update.
    if (EditorService == nullptr)
        return;
    for (int i = 0; i < EditorService->EditorWindowsCount(); ++i)
        if (TEditorForm* form = EditorService->EditorWindow(i))
            form->UpdateActions();
    // The format actions are one set shared by all windows, so they are updated once, after the
    // loop.
    EditorService->FileFormattingActions()->Update();
}

void TEditorForm::popBuffersPopup()
{
    TBufferPage* buffer = ActiveBuffer();
    TCoreEditorControl* memo = buffer ? buffer->Memo() : nullptr;
    // The menu carries the object it was opened for as a dynamic property. If the property is not
    // set, this is nullptr and the breakpoint item stays hidden.
    QObject* opener = fPopBuffers->property(PopupComponentProperty).value<QObject*>();
    // The opener must be the active buffer's own editor control; a breakpoint at that buffer's
    // caret says nothing about a menu opened elsewhere.
    fPmiBreakProps->setVisible(memo && opener == memo && BreakpointAtCaret(buffer));
    fSubitemSearchText->menuAction()->setEnabled(
        memo && (memo->SelAvail() || !memo->WordAtCursor().isEmpty()));
    UpdateAllActions();
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TEditorForm::dxStatusBar1Panels3Click()
{
    // The menu is made only if the editor service existed when the window was built; otherwise a
    // click does nothing.
    if (fPopFileFormating == nullptr)
        return;
    // Just above the panel, whatever the menu's height.
    const QPoint at(-5, -fPopFileFormating->sizeHint().height());
    // The point is relative to the panel's top left corner: for a menu 120 pixels high it is (-5,
    // -120), which puts the menu's lower edge at the panel's top.
    fPopFileFormating->popup(fEncodingPanel->mapToGlobal(at));
}

void TEditorForm::CarbonCopy(int aPosition)
{
    if (EditorService == nullptr)
        return;
    TBufferPage* buffer = ActiveBuffer();
    if (buffer == nullptr)
        return;
    // Taken first: the new window becomes the active one, and it has no buffer yet.
    const QString fileName = buffer->FileName();
    // aPosition holds a TNewEditorPosition value as an int; the callers pass nepRight or
    // nepFloating.
    EditorService->NewEditorWindow(static_cast<TNewEditorPosition>(aPosition));
    EditorService->Open(fileName, TOpenOptions(ooProjectResourceAsFile));
}

// Moves the page itself to the new window, unlike CarbonCopy, which opens the file a second time.
// The page is taken from this window's host before the new window is created.
void TEditorForm::miTabGroupRightClick()
{
    if (EditorService == nullptr)
        return;
    TBasePageModel* page = fPageMaster->ActivePage();
    if (page == nullptr)
        return;
    TEditorForm* target = EditorService->NewEditorWindow(nepRight);
    page->MoveToAnotherHost(target->PageMasterControl());
}

bool TEditorForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fPanels[1] && event->type() == QEvent::MouseButtonPress) {
        if (QAction* gotoLine = MainAction("actGotoLine"))
            gotoLine->trigger();
        // The press ends here, even when no "go to line" action was found, and does not reach the
        // label.
        return true;
    }
    // A new font or style can make the text smaller, so the panel is fitted anew and may shrink.
    // The event is still passed on below.
    if (watched == fPanels[1] &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        FitCaretPanel(true);
    return QWidget::eventFilter(watched, event);
}

void TEditorForm::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // One local file among the dragged items is enough to accept; a drag with only web addresses,
    // or without any, is left unaccepted.
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); }))
        event->acceptProposedAction();
}

void TEditorForm::dropEvent(QDropEvent* event)
{
    QStringList files;
    // A mixed drop is allowed: items that are not local are left out and the rest go on in one
    // list.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    if (EditorFormServices().DropFiles)
        EditorFormServices().DropFiles(files);
}

QString TEditorForm::PanelText(int aIndex) const
{
    // Panel 4 lies outside fPanels, which holds indices 0 to 3, and is handled first; an index
    // outside 0 to 4 gives an empty text.
    if (aIndex == 4)
        return fEncodingPanel->text();
    return aIndex >= 0 && aIndex < int(fPanels.size()) ? fPanels[aIndex]->text() : QString();
}

void TEditorForm::SetPanelText(int aIndex, const QString& aText)
{
    if (aIndex == 4)
        fEncodingPanel->setText(aText);
    else if (aIndex == 0)
        static_cast<TNotePanel*>(fPanels[0])->SetNote(aText);
    else if (aIndex >= 0 && aIndex < int(fPanels.size()))
        fPanels[aIndex]->setText(aText);
    // Comes after the text is set, because the fitting reads the label's new size hint.
    if (aIndex == 1)
        FitCaretPanel(false);
}

// The caret panel's text changes with every key. A label of a fixed size does not ask the window
// to lay itself out again when its text changes, so the panel keeps a fixed size that only grows,
// when a text needs more room (or is fitted anew when its font or style changes).
void TEditorForm::FitCaretPanel(bool aAnew)
{
    QLabel* panel = fPanels[1];
    const QSize hint = panel->sizeHint();
    // Example: at a fixed width of 60, a text needing 75 widens the panel to 75, and a later one
    // needing 50 leaves it at 75. Fitted anew, that same text gives the larger of 50 and 60, so
    // 60.
    const int width = std::max(hint.width(), aAnew ? 60 : panel->maximumWidth());
    // Skipping an unchanged size avoids a new layout on each caret move. The height follows the
    // hint both ways; only the width is kept from shrinking.
    if (aAnew || width != panel->maximumWidth() || hint.height() != panel->maximumHeight())
        panel->setFixedSize(width, hint.height());
}

// When CloseAllPages returns false the event is ignored and the window stays open.
void TEditorForm::closeEvent(QCloseEvent* event)
{
    // A window detached for full screen can be closed by the window manager.
    event->setAccepted(fPageMaster->CloseAllPages());
}

void TEditorForm::InstallActiveControlTracker()
{
    // One connection serves all editor windows. The flag is set only once qApp exists, so a call
    // made before that leaves the way open for a later one.
    static bool installed = false;
    if (installed || qApp == nullptr)
        return;
    installed = true;
    // The application is the context object, so the connection does not end with the window that
    // happened to install it.
    QObject::connect(qApp, &QApplication::focusChanged, qApp,
                     GuardedSlot("activating an editor window", [](QWidget*, QWidget* now) {
                         // Climbs from the focused widget to the nearest editor window around it.
                         // When the focus leaves the application, now is nullptr, the loop does
                         // not run and the active editor stays as it was.
                         for (QWidget* w = now; w != nullptr; w = w->parentWidget())
                             if (auto* form = qobject_cast<TEditorForm*>(w)) {
                                 // Must come before UpdateAllActions, since the enabled states
                                 // depend on the buffer of the window made active here.
                                 if (EditorService)
                                     EditorService->SetActiveEditor(form);
                                 UpdateAllActions();
                                 return;
                             }
                     }));
}

// Once the window is gone the QPointer is null, and the page host reads an empty text instead of
// reaching a deleted window.
QString TStatusBarStub::GetPanelText(int aIndex)
{
    return fStatusBar ? fStatusBar->PanelText(aIndex) : QString();
}

// A text set after the window is gone is dropped silently.
void TStatusBarStub::SetPanelText(int aIndex, const QString& aText)
{
    if (fStatusBar)
        fStatusBar->SetPanelText(aIndex, aText);
}
