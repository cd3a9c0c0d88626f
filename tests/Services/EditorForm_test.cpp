// The editor window: its status bar and format menu, its context menus and actions, carbon
// copies and the focus tracker, on real files, real editor controls and real windows.
#include "Services/EditorTestSupport.h"

#include "Debugger/uBreakPoints.h"
#include "Debugger/uSvcDebugger.h"
#include "Editor/PageMasterView.h"
#include "Services/FileFormattingActions.h"
#include "Services/uSvcProjects.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

namespace {

// Drives real editor windows with clicks, keys, menu choices and drags, then checks panels, action
// states, buffers and the bytes on disk. A typical test opens a file through the base fixture,
// opens the format menu by a click on the encoding panel, triggers an item by its caption and
// reads the outcome back from the service or the file. The hooks in EditorFormServices are global,
// so they are copied at set-up and put back at tear-down, which lets a test replace them freely.
// The four aliases give the tests separate suite names over this one fixture.
class EditorWindow : public EditorFixture
{
protected:
    void SetUp() override
    {
        // The copy is taken after the base set-up, so it holds the hooks that start-up left in
        // place.
        EditorFixture::SetUp();
        savedServices = EditorFormServices();
    }

    void TearDown() override
    {
        // Some tests end with a menu still open. It is closed while the form exists, so that no
        // popup keeps hold of the mouse when the next test clicks.
        for (QMenu* menu : form->findChildren<QMenu*>())
            menu->close();
        // Hooks set by a test capture its locals by reference, and those are gone by now.
        // Restoring comes before the form is destroyed, so nothing called on the way down can
        // reach them.
        EditorFormServices() = savedServices;
        EditorFixture::TearDown();
    }

    // Asks the service on each call, so the result changes when another window becomes active.
    // Tests that compare windows keep the pointer they got earlier.
    TEditorForm* Window() const { return EditorService->ActiveEditor(); }
    TFileFormattingActions* Formats() const { return EditorService->FileFormattingActions(); }

    // The format menu as the user reaches it: a click on the encoding panel.
    QMenu* PopUpFormatMenu()
    {
        TEditorForm* window = Window();
        QTest::mouseClick(window->EncodingPanel(), Qt::LeftButton);
        QMenu* menu = window->popFileFormating();
        // An ASSERT needs a function that returns void, so a failure is only recorded here and the
        // menu is returned all the same.
        EXPECT_TRUE(menu && menu->isVisible());
        return menu;
    }

    // Triggers the item of that caption, searched through the submenus, as a click would.
    static bool Choose(QMenu* aMenu, const QString& aCaption)
    {
        for (QAction* action : aMenu->actions()) {
            // A submenu is searched when its item is reached, before the items after it. In the
            // format menu "UTF-16" therefore finds the encoding item, because Reload As, which
            // holds the same caption, comes last.
            if (action->menu() && Choose(action->menu(), aCaption))
                return true;
            // The whole caption has to match, so "UTF-16" does not stop at "UTF-16 BE". A hidden
            // match is passed over and the search goes on.
            if (action->text() == aCaption && action->isVisible()) {
                // A disabled match gives false, so the ASSERT_TRUE around the call fails instead
                // of the test going on as if the item had run.
                if (!action->isEnabled())
                    return false;
                action->trigger();
                // Unlike a click, trigger() leaves the popup open. For an item found in a submenu,
                // aMenu is that submenu.
                aMenu->close();
                return true;
            }
        }
        return false;
    }

    // Captions of a menu's items as shown, a separator as "-"; hidden items left out.
    static QStringList Shown(const QMenu* aMenu)
    {
        QStringList result;
        // Only this level is listed: a submenu adds its caption, not its items. A separator counts
        // as visible even where nothing stands before it, so expected lists can start with "-" or
        // hold several in a row.
        for (QAction* action : aMenu->actions())
            if (action->isVisible())
                result << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return result;
    }

    // Stands in for the main action list: actions under the main window, found by name.
    void AddMainActions(const QStringList& aNames)
    {
        for (const QString& name : aNames) {
            // The caption is the name without its first three letters, so "actFileClose" shows as
            // "FileClose". The form owns the action and deletes it at tear-down.
            auto* action = new QAction(name.mid(3), form.get());
            action->setObjectName(name);
        }
    }

    TEditorFormServices savedServices;
};

using EditorWindowFormats = EditorWindow;
using EditorWindowMenus = EditorWindow;
using EditorWindowActions = EditorWindow;
using EditorWindowSplits = EditorWindow;

} // namespace

// ---------------------------------------------------------------------------------------------
// Encodings, byte order marks and line ends, down to the bytes on disk

TEST_F(EditorWindowFormats, AnEncodingChosenInThePopUpIsWhatTheSaveWrites)
{
    // The text is "héllo" and a line end. The é is E9 as ANSI, C3 A9 as UTF-8 and 00E9 as UTF-16,
    // in the byte order of the encoding. Six characters of two bytes and a two-byte mark make 14;
    // that length is passed because QByteArray would otherwise stop at the first zero byte.
    const struct
    {
        const char* Choice;
        const char* Panel;
        QByteArray Bytes;
    } cases[] = {
        {"ANSI", "ANSI", QByteArray("h\xE9llo\n")},
        {"UTF-8", "UTF-8", QByteArray("\xEF\xBB\xBFh\xC3\xA9llo\n")},
        {"UTF-16", "UTF-16", QByteArray("\xFF\xFEh\0\xE9\0l\0l\0o\0\n\0", 14)},
        {"UTF-16 BE", "UTF-16 BE", QByteArray("\xFE\xFF\0h\0\xE9\0l\0l\0o\0\n", 14)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Choice);
        // Each case gets its own file, the last one "enc_UTF-16_BE.py", so each starts from the
        // same UTF-8 content and not from the encoding chosen before.
        const QString name = QStringLiteral("enc_%1.py").arg(QString::fromLatin1(c.Choice));
        // Read as UTF-8 with its mark.
        TBufferPage* page =
            OpenFile(name.simplified().replace(' ', '_'), "\xEF\xBB\xBFh\xC3\xA9llo\n");
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(Choose(PopUpFormatMenu(), c.Choice));
        EXPECT_EQ(Window()->PanelText(4), c.Panel);
        // EncodingActions is indexed by the buffer's encoding value, so this ties the checked item
        // to what the buffer holds, apart from any caption.
        EXPECT_TRUE(Formats()->EncodingActions[page->Memo()->FileEncoding()]->isChecked());
        ASSERT_TRUE(EditorService->SaveActiveBuffer());
        // Compared as hex, so that a failure prints zero bytes and marks readably.
        EXPECT_EQ(Read(page->FileName()).toHex(' '), c.Bytes.toHex(' '));
    }
}

TEST_F(EditorWindowFormats, TheByteOrderMarkFollowsItsActionAndIsNotOfferedForAnsi)
{
    TBufferPage* page = OpenFile("bom.py", "\xEF\xBB\xBFx = 1\n");
    PopUpFormatMenu();
    EXPECT_TRUE(Formats()->actFileEncodingBOM->isEnabled());
    EXPECT_TRUE(Formats()->actFileEncodingBOM->isChecked());

    // The item is a toggle: the file was read with its mark, so choosing it takes the mark away.
    // The text stays the same, yet the buffer counts as modified, because the next save writes
    // other bytes.
    ASSERT_TRUE(Choose(Window()->popFileFormating(), "Byte Order Mark (BOM)"));
    EXPECT_EQ(Window()->PanelText(4), "UTF-8 (no BOM!)");
    EXPECT_EQ(Window()->PanelText(2), "Modified");
    ASSERT_TRUE(EditorService->SaveActiveBuffer());
    // The three mark bytes are gone and the six bytes of text are left.
    EXPECT_EQ(Read(page->FileName()), "x = 1\n");

    ASSERT_TRUE(Choose(PopUpFormatMenu(), "ANSI"));
    // Choose closed the menu, so it is opened again to see the state after the change to ANSI.
    PopUpFormatMenu();
    EXPECT_FALSE(Formats()->actFileEncodingBOM->isEnabled());
}

TEST_F(EditorWindowFormats, LineEndActionsRewriteEveryLineEndOnSave)
{
    // The file starts with \n and UNIX comes last, so each case changes the line ends left by the
    // one before and none passes by doing nothing. In the captions \r and \n are a backslash and a
    // letter, in the bytes they are the real characters.
    const struct
    {
        const char* Choice;
        QByteArray Bytes;
    } cases[] = {
        {"DOS (\\r\\n)", "a\r\nb\r\n"},
        {"MACINTOSH (\\r)", "a\rb\r"},
        {"UNIX (\\n)", "a\nb\n"},
    };
    TBufferPage* page = OpenFile("ends.py", "a\nb\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Choice);
        ASSERT_TRUE(Choose(PopUpFormatMenu(), c.Choice));
        ASSERT_TRUE(EditorService->SaveActiveBuffer());
        EXPECT_EQ(Read(page->FileName()), c.Bytes);
        // The menu is opened again after the save, so the check marks are those the user would see
        // next.
        PopUpFormatMenu();
        const QList<QAction*> checked = {Formats()->actFileLineEndDOS,
                                         Formats()->actFileLineEndUNIX,
                                         Formats()->actFileLineEndMAC};
        // Exactly one of the three may be checked: the one whose caption was just chosen.
        for (QAction* action : checked)
            EXPECT_EQ(action->isChecked(), action->text() == c.Choice)
                << qPrintable(action->text());
    }
}

TEST_F(EditorWindowFormats, ReloadAsReadsTheFileAgainInTheChosenEncoding)
{
    // Four plain bytes without a mark, an even number, so that they also divide into whole UTF-16
    // units.
    TBufferPage* page = OpenFile("r.py", "abcd");
    ASSERT_EQ(page->Memo()->AllText(), "abcd");
    // The submenu is fetched by name because a search from the format menu would find the item
    // that converts the buffer, which has the same caption.
    QMenu* reloadAs = PopUpFormatMenu()->findChild<QMenu*>("popReloadAs");
    ASSERT_NE(reloadAs, nullptr);
    ASSERT_TRUE(Choose(reloadAs, "UTF-16"));
    // The bytes 61 62 63 64 taken in pairs, low byte first, give U+6261 and U+6463, written here
    // as UTF-8. Converting the buffer instead would have kept "abcd".
    EXPECT_EQ(page->Memo()->AllText(), QString::fromUtf8("\xE6\x89\xA1\xE6\x91\xA3"));
    EXPECT_EQ(Window()->PanelText(4), "UTF-16 (no BOM!)");
    // The text differs from before but comes straight from the disk, so there is nothing to save.
    EXPECT_FALSE(page->GetModified());

    // A modified buffer is reloaded only when the user agrees.
    page->Memo()->InsertText("edit ");
    TTestPrompts prompts;
    prompts.Answer(mrNo);
    // Choose still returns true: the item ran, and the refusal comes later, in the prompt. The
    // checks below show one question, the old encoding and the typed text still there.
    ASSERT_TRUE(Choose(PopUpFormatMenu()->findChild<QMenu*>("popReloadAs"), "UTF-16 BE"));
    EXPECT_EQ(prompts.Requests().size(), 1);
    EXPECT_EQ(page->Memo()->FileEncoding(), cefeUTF16LE);
    EXPECT_TRUE(page->Memo()->AllText().startsWith("edit "));
}

TEST_F(EditorWindowFormats, EveryWindowShowsTheSameFormatActionsAndTheyOutliveAnyWindow)
{
    OpenFile("a.py");
    TEditorForm* left = Window();
    TEditorForm* right = EditorService->NewEditorWindow(nepRight);
    OpenFile("b.py");
    const QList<QAction*> leftItems = left->popFileFormating()->actions();
    const QList<QAction*> rightItems = right->popFileFormating()->actions();
    ASSERT_EQ(leftItems.size(), rightItems.size());
    // Equal pointers prove that both menus hold the same action objects and not copies with equal
    // captions. Separators and items that open a submenu are left out of the comparison.
    for (int i = 0; i < leftItems.size(); ++i)
        if (!leftItems[i]->isSeparator() && !leftItems[i]->menu()) {
            EXPECT_EQ(leftItems[i], rightItems[i]) << i;
        }
    EXPECT_EQ(
        Shown(left->popFileFormating()),
        QStringList({"-", "DOS (\\r\\n)", "UNIX (\\n)", "MACINTOSH (\\r)", "-", "ANSI", "UTF-8",
                     "UTF-16", "UTF-16 BE", "Byte Order Mark (BOM)", "-", "Reload As"}));
    EXPECT_EQ(Shown(right->findChild<QMenu*>("popReloadAs")),
              QStringList({"ANSI", "UTF-8", "UTF-16", "UTF-16 BE"}));

    // The actions act on the active buffer, whichever window's menu shows them.
    ASSERT_TRUE(EditorService->CloseActivePage());
    // The emptied window is destroyed with deleteLater, so the pending deletions have to run
    // before the windows are counted.
    Settle();
    ASSERT_EQ(EditorService->EditorWindowsCount(), 1);
    // A QPointer turns null when its object is deleted, so the later check on it shows that the
    // action is still alive after use.
    QPointer<QAction> dos = Formats()->actFileLineEndDOS;
    ASSERT_TRUE(Choose(PopUpFormatMenu(), "DOS (\\r\\n)"));
    EXPECT_EQ(EditorService->ActiveBuffer()->Memo()->FileFormat(), ceffDos);
    EXPECT_TRUE(dos);
    // Three line ends, four encodings, the byte order mark and four encodings to reload in make
    // twelve. A further window must not add a set of its own.
    EXPECT_EQ(EditorService->FileFormattingActions()->findChildren<QAction*>().size(), 12);
}

TEST_F(EditorWindowFormats, WithoutABufferNothingIsOffered)
{
    EditorService->CloseAllPages();
    Settle();
    // With all pages closed, a new window is the way to get an encoding panel with no buffer
    // behind it.
    TEditorForm* window = EditorService->NewEditorWindow(nepRight);
    // Clicked directly, because PopUpFormatMenu would also demand that a menu appears.
    QTest::mouseClick(window->EncodingPanel(), Qt::LeftButton);
    for (QAction* action : Formats()->findChildren<QAction*>()) {
        EXPECT_FALSE(action->isEnabled()) << qPrintable(action->objectName());
        EXPECT_FALSE(action->isChecked()) << qPrintable(action->objectName());
    }
    EXPECT_EQ(window->PanelText(4), "");
}

// ---------------------------------------------------------------------------------------------
// Status bar

TEST_F(EditorWindowActions, TheCaretPanelRunsGoToLineAndTheEncodingPanelShadesUnderTheMouse)
{
    OpenFile("a.py");
    // Added when the window is already there, so the panel has to find the action at the time of
    // the click.
    AddMainActions({"actGotoLine"});
    int runs = 0;
    QObject::connect(form->findChild<QAction*>("actGotoLine"), &QAction::triggered,
                     [&runs] { ++runs; });
    TEditorForm* window = Window();
    QTest::mouseClick(window->StatusBar()->findChild<QLabel*>("Panel1"), Qt::LeftButton);
    EXPECT_EQ(runs, 1);

    TEncodingPanel* panel = window->EncodingPanel();
    const QColor before = panel->Color();
    // The events are sent straight to the panel, so the result does not depend on where the real
    // mouse pointer is.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(panel, &enter);
    // The format menu takes the mouse and the leave can be lost: a second enter changes nothing.
    QApplication::sendEvent(panel, &enter);
    // The shade takes 13 off each channel and stops at 0: 240 becomes 227, 5 becomes 0. Had the
    // second enter counted as well, 240 would have ended at 214.
    const auto down = [](int c) { return std::max(c - 13, 0); };
    EXPECT_EQ(panel->Color(),
              QColor(down(before.red()), down(before.green()), down(before.blue())));
    EXPECT_EQ(panel->palette().color(QPalette::Window), panel->Color());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(panel, &leave);
    // A channel cut off at 0 no longer tells how much was taken away, so the return to the old
    // colour is checked only when all three were at least 13.
    if (before.red() >= 13 && before.green() >= 13 && before.blue() >= 13) {
        EXPECT_EQ(panel->Color(), before);
    }
}

// Typing changes the caret panel's text with every key; the window is laid out again only when
// the text needs a wider panel.
TEST_F(EditorWindowActions, KeysThatMoveTheCaretLayNothingOutWhileTheCaretTextFits)
{
    TBufferPage* page = OpenFile("typed.py", "\n");
    TEditorForm* window = Window();
    window->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    page->Memo()->setFocus();
    QLabel* panel = window->StatusBar()->findChild<QLabel*>("Panel1");
    // Eleven characters put the caret in column 12, so the panel already has the width for two
    // digits. The five typed later lead to column 17 and need no more digits.
    QTest::keyClicks(page->Memo(), "abcdefghijk"); // up to two-digit columns
    // Layout requests are posted events. Those of the first keys have to be delivered before the
    // counter is installed, or they would be counted too.
    QCoreApplication::processEvents();
    struct TLayoutCounter : QObject
    {
        int Requests = 0;
        bool eventFilter(QObject*, QEvent* aEvent) override
        {
            // The comparison adds 1 for a layout request and 0 for anything else. Returning false
            // lets the event go on to the status bar, so counting changes nothing.
            Requests += aEvent->type() == QEvent::LayoutRequest;
            return false;
        }
    } counter;
    window->StatusBar()->installEventFilter(&counter);
    const QString before = panel->text();
    QTest::keyClicks(page->Memo(), "lmnop");
    QCoreApplication::processEvents();
    // The text did change, so the count of zero below is not simply the result of a panel that was
    // never updated.
    EXPECT_NE(panel->text(), before);
    EXPECT_EQ(counter.Requests, 0);
    // A text that does not fit widens the panel.
    window->SetPanelText(1, QString(40, QLatin1Char('9')));
    // Read right after the text is set, with no event processing between, so the panel has to be
    // wide enough at once.
    EXPECT_GE(panel->width(),
              panel->fontMetrics().horizontalAdvance(QString(40, QLatin1Char('9'))));
}

// ---------------------------------------------------------------------------------------------
// Menus

TEST_F(EditorWindowMenus, EditorAndTabMenusHoldTheirItemsInOrder)
{
    // Added before the window is created, so that its menus can take them up.
    AddMainActions({"actFileClose", "actFileCloseAllbutThis", "actFileRename", "actEditCut",
                    "actEditCopy", "actEditPaste", "actEditDelete", "actEditSelectAll"});
    TEditorForm* window = EditorService->NewEditorWindow(nepRight);
    OpenFile("a.py");
    // The menu is really opened, so that whatever it shows or hides on opening has happened before
    // the list is read.
    window->popBuffers()->popup(QPoint(0, 0));
    EXPECT_EQ(
        Shown(window->popBuffers()),
        QStringList({"-", "FileClose", "-", "EditCut", "EditCopy", "EditPaste", "EditDelete",
                     "EditSelectAll", "-", "Search For Selected Text", "-", "&Editor Options..."}));
    QMenu* search = window->popBuffers()->findChild<QMenu*>("subitemSearchText");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(Shown(search), QStringList({"in This Document", "in Current Project"}));
    window->popBuffers()->close();

    window->popTabs()->popup(QPoint(0, 0));
    EXPECT_EQ(Shown(window->popTabs()),
              QStringList({"FileClose", "FileCloseAllbutThis", "Close &All", "-",
                           "Reload File From Disk", "FileRename", "-", "Copy Filename to Clipboard",
                           "Command Prompt in the Folder of This..", "Locate in File Manager..",
                           "Shell Menu.. (Ctrl + Right Click)"}));
    // The hidden items are there.
    EXPECT_FALSE(window->findChild<QAction*>("miTabGroupRight")->isVisible());
    EXPECT_FALSE(window->findChild<QAction*>("miCarbonCopyRight")->isVisible());
    // Both menus have been opened with a page in the window, so these actions have to be enabled
    // by now.
    for (const char* name : {"actCloseAll", "actReloadFile", "actCopyFilenametoClipboard",
                             "actCommandPrompt", "actLocateInShell", "actShowShellMenu"})
        EXPECT_TRUE(window->findChild<QAction*>(name)->isEnabled()) << name;
}

TEST_F(EditorWindowMenus, MainActionsNotYetThereAreLeftOut)
{
    // The hook finds no action at all, as when the main action list does not exist yet.
    EditorFormServices().MainAction = [](const QString&) { return nullptr; };
    TEditorForm* window = EditorService->NewEditorWindow(nepRight);
    // The breakpoint item shows only on a breakpoint line.
    EXPECT_EQ(Shown(window->popBuffers()),
              QStringList({"-", "-", "-", "Search For Selected Text", "-", "&Editor Options..."}));
}

TEST_F(EditorWindowMenus, BreakpointPropertiesShowOnlyOnABreakpointLine)
{
    TBufferPage* page = OpenFile("bp.py", "a = 1\nb = 2\n");
    DebuggerService->BreakPoints()->Add(page->FileName(), 2);
    TBreakpoint* shown = nullptr;
    // Records the breakpoint the menu item passes on, in place of opening a dialog.
    EditorFormServices().ShowBreakpointProperties = [&shown](TBreakpoint* b) { shown = b; };
    QAction* item = Window()->findChild<QAction*>("pmiBreakProps");
    const struct
    {
        int Line;
        bool Visible;
    } cases[] = {{2, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        page->Memo()->GotoXY(1, c.Line, false);
        // The position is the same in both cases and only the caret line differs, so it is the
        // caret that decides whether the item shows.
        QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5),
                                page->Memo()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(page->Memo()->viewport(), &right);
        ASSERT_TRUE(Window()->popBuffers()->isVisible());
        EXPECT_EQ(item->isVisible(), c.Visible);
        if (c.Visible) {
            item->trigger();
            EXPECT_EQ(shown, DebuggerService->BreakPoints()->FindBreakPoint(page->FileName(), 2));
        }
        Window()->popBuffers()->close();
    }
    // Opened by the program rather than on the editor: not offered.
    page->Memo()->GotoXY(1, 2, false);
    // The right clicks above left the editor in this property. It is cleared because the caret is
    // on the breakpoint line again, where the item would otherwise show.
    Window()->popBuffers()->setProperty(PopupComponentProperty, QVariant());
    Window()->popBuffers()->popup(QPoint(0, 0));
    EXPECT_FALSE(item->isVisible());
}

// ---------------------------------------------------------------------------------------------
// Enabled states

TEST_F(EditorWindowActions, PageActionsNeedABufferAndPrevPageIsNeverDisabled)
{
    EditorService->CloseAllPages();
    Settle();
    TEditorForm* window = EditorService->NewEditorWindow(nepRight);
    // Opening the menu once brings the enabled states up to date; they can be read after it is
    // closed.
    window->popTabs()->popup(QPoint(0, 0));
    window->popTabs()->close();
    for (QAction* action :
         window->findChild<QObject*>("EditorActionList")->findChildren<QAction*>())
        EXPECT_EQ(action->isEnabled(), action == window->actPrevPage)
            << qPrintable(action->objectName());

    OpenFile("a.py");
    for (QAction* action :
         {window->actCloseAll, window->actNextPage, window->actReloadFile, window->actLocateInShell,
          window->actCommandPrompt, window->actShowShellMenu, window->actCopyFilenametoClipboard,
          window->actCarbonCopyRight, window->actCarbonCopyInNewWindow})
        EXPECT_TRUE(action->isEnabled()) << qPrintable(action->objectName());

    window->actCopyFilenametoClipboard->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dir.filePath("a.py"));
}

TEST_F(EditorWindowActions, SearchForTheSelectionWantsOneLineOrAWordAndAProjectForTheProject)
{
    TBufferPage* page = OpenFile("s.py", "alpha beta\ngamma\n");
    TCoreEditorControl* memo = page->Memo();
    QStringList searched;
    EditorFormServices().SearchSelectedText = [&searched](const QString& aText, bool aProject) {
        searched << aText + (aProject ? " (project)" : "");
    };
    TEditorForm* window = Window();
    QMenu* search = window->popBuffers()->findChild<QMenu*>("subitemSearchText");
    // The search actions get their state when the context menu opens, so each change of caret or
    // selection needs a new right click. The menu can be closed at once, as the states remain.
    const auto popUp = [&] {
        QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5),
                                memo->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(memo->viewport(), &right);
        window->popBuffers()->close();
    };

    // Caret on "beta", no selection.
    memo->GotoXY(8, 1, false);
    popUp();
    EXPECT_TRUE(search->menuAction()->isEnabled());
    EXPECT_TRUE(window->actSearchInThisFile->isEnabled());
    EXPECT_FALSE(window->actSearchInProject->isEnabled());
    window->actSearchInThisFile->trigger();

    // A selection over two lines.
    memo->setSelection(0, 2, 1, 2);
    popUp();
    EXPECT_FALSE(window->actSearchInThisFile->isEnabled());
    EXPECT_FALSE(window->actSearchInProject->isEnabled());

    // A selection on one line, with a project open.
    ProjectService->OpenProject(dir.path(), true);
    ASSERT_NE(ProjectService->ActiveProject(), nullptr);
    // Three characters, "alp", less than the word they stand in: the log below shows that the
    // selection is searched and not the whole word.
    memo->setSelection(0, 0, 0, 3);
    popUp();
    EXPECT_TRUE(window->actSearchInThisFile->isEnabled());
    EXPECT_TRUE(window->actSearchInProject->isEnabled());
    window->actSearchInProject->trigger();
    EXPECT_EQ(searched, QStringList({"beta", "alp (project)"}));
}

TEST_F(EditorWindowActions, CtrlTabAndCtrlShiftTabGoThroughThePagesFromTheEditor)
{
    OpenFile("a.py");
    OpenFile("b.py");
    OpenFile("c.py");
    // The editor gets key strokes as a user's would arrive only in an active window with the
    // focus, hence the wait.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // c.py was opened last and is active. Going forward wraps round to a.py, then b.py; going back
    // gives a.py and wraps round to c.py. Qt reports Tab with Shift as Key_Backtab, so that is the
    // key sent.
    const struct
    {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        const char* Active;
    } cases[] = {
        {Qt::Key_Tab, Qt::ControlModifier, "a.py"},
        {Qt::Key_Tab, Qt::ControlModifier, "b.py"},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "a.py"},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "c.py"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Active);
        TCoreEditorControl* memo = EditorService->ActiveBuffer()->Memo();
        memo->setFocus();
        // Kept from the page being left: the key must change the page without also putting a tab
        // into the text or unindenting it.
        const QString before = memo->AllText();
        QTest::keyClick(memo, c.Key, c.Modifiers);
        EXPECT_EQ(EditorService->ActiveBuffer()->Caption(), c.Active);
        EXPECT_EQ(memo->AllText(), before);
    }
}

// ---------------------------------------------------------------------------------------------
// Carbon copies, tab groups and the focus tracker

TEST_F(EditorWindowSplits, ACarbonCopyOpensTheFileFromDiskInANewPaneBesideIt)
{
    const struct
    {
        const char* Action;
    } cases[] = {{"actCarbonCopyRight"}, {"actCarbonCopyInNewWindow"}};
    TBufferPage* original = OpenFile("cc.py", "disk\n");
    TEditorForm* left = Window();
    original->Memo()->setFocus();
    // Makes the buffer differ from the file, so that the text of the copy tells which of the two
    // it came from.
    QTest::keyClicks(original->Memo(), "typed ");
    ASSERT_TRUE(original->GetModified());
    auto* splitter = form->findChild<QSplitter*>("EditorSplitter");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Action);
        // The copy made in the round before is active now, so the original window is made active
        // again.
        EditorService->SetActiveEditor(left);
        const int windows = EditorService->EditorWindowsCount();
        left->findChild<QAction*>(c.Action)->trigger();
        ASSERT_EQ(EditorService->EditorWindowsCount(), windows + 1);
        TEditorForm* copyWindow = Window();
        EXPECT_NE(copyWindow, left);
        // Positions count from 0, so the old number of windows is the place after the last one: 1
        // in the first round, 2 in the second.
        EXPECT_EQ(splitter->indexOf(copyWindow), windows);
        // Taken as the active buffer, since original and copy have the same file name and a search
        // by name could not tell them apart.
        TBufferPage* copy = EditorService->ActiveBuffer();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, original);
        EXPECT_EQ(copy->FileName(), original->FileName());
        EXPECT_EQ(copy->Memo()->AllText(), "disk\n");
        EXPECT_FALSE(copy->GetModified());
    }
    // Neither copy touched the unsaved text of the original.
    EXPECT_EQ(original->Memo()->AllText(), "typed disk\n");
    EXPECT_TRUE(original->GetModified());
}

TEST_F(EditorWindowSplits, ANewTabGroupTakesTheActivePageAndTheEmptyWindowGoes)
{
    OpenFile("a.py");
    TEditorForm* left = Window();
    left->findChild<QAction*>("miTabGroupRight")->trigger();
    // Moving its only page away leaves the old window empty; its deletion is deferred and has to
    // run before the count.
    Settle();
    ASSERT_EQ(EditorService->EditorWindowsCount(), 1);
    // Only the address is compared. The window may be destroyed by now, so left must not be used
    // for anything else.
    EXPECT_NE(Window(), left);
    EXPECT_EQ(Window()->PageMaster()->PageCount(), 1);
    EXPECT_EQ(EditorService->ActiveBuffer()->Caption(), "a.py");
}

TEST_F(EditorWindowSplits, TheActiveWindowFollowsClicksBetweenWindows)
{
    // This file has a byte order mark and b.py has none, so the check mark of the shared action
    // shows which buffer it follows.
    TBufferPage* a = OpenFile("a.py", "\xEF\xBB\xBFx = 1\n");
    TEditorForm* left = Window();
    TEditorForm* right = EditorService->NewEditorWindow(nepRight);
    TBufferPage* b = OpenFile("b.py", "x = 2\n");
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The right window is active at first because b.py was opened last, so each click, the first
    // included, has to change the active window.
    const struct
    {
        TBufferPage* Clicked;
        TEditorForm* Active;
    } cases[] = {{a, left}, {b, right}, {a, left}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Clicked->Caption().toStdString());
        QTest::mouseClick(c.Clicked->Memo()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
        EXPECT_EQ(EditorService->ActiveEditor(), c.Active);
        EXPECT_EQ(EditorService->ActiveBuffer(), c.Clicked);
        // The shared format actions follow without a menu being opened.
        EXPECT_EQ(Formats()->actFileEncodingBOM->isChecked(), c.Clicked == a);
    }
    // Focus leaving the editors leaves the active window as it was.
    auto* elsewhere = new QLineEdit(form.get());
    elsewhere->show();
    elsewhere->setFocus();
    // Makes sure the focus really left the editors; without that the last check would prove
    // nothing.
    ASSERT_EQ(QApplication::focusWidget(), elsewhere);
    EXPECT_EQ(EditorService->ActiveEditor(), left);
}

TEST_F(EditorWindowSplits, FilesDroppedOnTheWindowAreOpened)
{
    // The files are only written, not opened, so a buffer found at the end can only come from the
    // drop.
    const QString a = Write("d1.py");
    const QString b = Write("d2.py");
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    // As a drag does it: the window has to take the drag before the drop reaches it.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    // Sent by hand to the window itself. The drop that follows counts only if this event was
    // accepted.
    QApplication::sendEvent(Window(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window(), &drop);
    // Drag and drop events do not own their data, so it has to live through both and is deleted
    // here.
    delete mime;
    EXPECT_NE(EditorService->FindBuffer(a), nullptr);
    EXPECT_NE(EditorService->FindBuffer(b), nullptr);
}
