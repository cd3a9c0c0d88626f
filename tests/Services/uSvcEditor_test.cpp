// Opening, new documents and the event bus of the editor service, on real files, real editor
// controls and real editor windows.
#include "EditorTestSupport.h"

#include "Editor/PageMasterView.h"
#include "Middleware/uEditorMiddleware.h"
#include "Platform/TMemIniFile.h"
#include "Services/Scripting/uIDE.h"
#include "Services/uProject.h"
#include "Services/uSvcProjects.h"

#include <QLabel>
#include <QSplitter>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace {

using EditorOpen = EditorFixture;

} // namespace

// The rows run in order on one editor, and each starts from the pages the row before it left.
// Opening b.txt without focus leaves a.py active, and that is what makes the third row "not
// active"; the third row in turn makes b.txt active for the fourth. Moving or dropping a row
// changes the events expected from those after it.
TEST_F(EditorOpen, EachKindOfOpenRaisesItsEventsInOrder)
{
    const QString a = Write("a.py");
    const QString b = Write("b.txt");
    const QString missing = dir.filePath("missing.py");
    const struct
    {
        const char* Name;
        std::function<void()> Act;
        QStringList Events;
    } cases[] = {
        {"first file",
         [&] { EditorService->Open(a, TOpenOptions()); },
         {"eetDocumentOpening [a.py]", "eetDocumentOpened a.py", "eetActiveDocumentChanged a.py"}},
        {"without focus",
         [&] { EditorService->Open(b, TOpenOptions(ooNoFocus)); },
         {"eetDocumentOpening [b.txt]", "eetDocumentOpened b.txt"}},
        {"already open, not active",
         [&] { EditorService->Open(b, TOpenOptions()); },
         {"eetDocumentOpening [b.txt]", "eetActiveDocumentChanged b.txt"}},
        {"already open and active",
         [&] { EditorService->Open(b, TOpenOptions()); },
         {"eetDocumentOpening [b.txt]"}},
        {"unreadable, another page stays active",
         [&] { EditorService->Open(missing, TOpenOptions(ooDontShowErrors)); },
         {"eetDocumentOpening [missing.py]", "eetActiveDocumentChanged b.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each row is compared with the whole log, so the events of earlier rows have to go first.
        events.Log.clear();
        c.Act();
        EXPECT_EQ(events.Log, c.Events);
    }
    // Five opens leave two pages: opening b.txt again reused its page, and the missing file left
    // none behind.
    EXPECT_EQ(Captions(), QStringList({"a.py", "b.txt"}));
}

TEST_F(EditorOpen, ANewPageGoesRightAfterTheActiveOne)
{
    for (const char* name : {"A.txt", "B.txt", "C.txt"})
        OpenFile(name);
    // Page indexes start at 0, so this activates B.txt. D.txt then goes in at index 2 and pushes
    // C.txt to index 3.
    Host()->SetActivePageIndex(1);
    OpenFile("D.txt");
    EXPECT_EQ(Captions(), QStringList({"A.txt", "B.txt", "D.txt", "C.txt"}));
    EXPECT_EQ(EditorService->ActiveBuffer()->Caption(), "D.txt");

    // Opening D.txt made it the active page, so B.txt is activated again. E.txt must then land
    // between B.txt and D.txt, although it does not take the focus.
    Host()->SetActivePageIndex(1);
    events.Log.clear();
    EXPECT_TRUE(EditorService->Open(Write("E.txt"), TOpenOptions(ooNoFocus)));
    EXPECT_EQ(Captions(), QStringList({"A.txt", "B.txt", "E.txt", "D.txt", "C.txt"}));
    EXPECT_EQ(EditorService->ActiveBuffer()->Caption(), "B.txt");
    // An open without focus announces no change of the active document, because B.txt stays
    // active.
    EXPECT_EQ(events.Log, QStringList({"eetDocumentOpening [E.txt]", "eetDocumentOpened E.txt"}));
}

TEST_F(EditorOpen, NamesAreMadeAbsoluteAndCleanAndLetterCaseMakesAnotherFile)
{
    // The two names differ only in letter case, so this needs a file system that tells them apart;
    // otherwise the second write would replace the first file.
    const QString lower = Write("x.py", "lower\n");
    const QString upper = Write("X.py", "upper\n");
    // This test makes no folder "sub", so the path has to be cleaned as text: "sub/.." drops out
    // and leaves the path of x.py. The buffer must carry that cleaned name.
    ASSERT_TRUE(EditorService->Open(dir.path() + "/sub/../x.py", TOpenOptions()));
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), lower);
    ASSERT_TRUE(EditorService->Open(upper, TOpenOptions()));
    EXPECT_EQ(EditorService->PagesCount(), 2);
    // The text shows that the second page was read from X.py and is not the page of x.py under
    // another name.
    EXPECT_EQ(EditorService->ActiveBuffer()->Memo()->AllText(), "upper\n");
}

TEST_F(EditorOpen, AFileThatCannotBeReadMakesNoPageAndLeavesNoEmptyWindow)
{
    // The path is a named pipe, not a folder. An ordinary open of a pipe for reading waits until
    // somebody opens it for writing, and nobody does here, so an attempt to read it could hang the
    // test instead of failing it.
    const QString folderAsFile = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folderAsFile).constData(), 0600), 0);
    // The initial window has no page: a failed open takes it away.
    EXPECT_FALSE(EditorService->Open(dir.filePath("missing.py"), TOpenOptions(ooDontShowErrors)));
    Settle();
    EXPECT_EQ(EditorService->EditorWindowsCount(), 0);
    EXPECT_EQ(EditorService->ActiveEditor(), nullptr);

    // Without ooDontShowErrors a failed open shows a message, so the answer has to be ready before
    // Open is called. The message must name the file.
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    EXPECT_FALSE(EditorService->Open(folderAsFile, TOpenOptions()));
    ASSERT_EQ(prompts.Requests().size(), 1);
    EXPECT_TRUE(prompts.Requests().first().Text.contains("fifo"));
    EXPECT_EQ(EditorService->PagesCount(), 0);
    // The opening state has to be cleared on the failure path as well, or the service would go on
    // reporting an open in progress.
    EXPECT_FALSE(EditorService->State().testFlag(essOpening));
}

TEST_F(EditorOpen, AFileTheEditorCannotHoldIsRefusedWithItsSizeOrLineAndMakesNoPage)
{
    // Sparse files: the size is real to the program but costs neither disk nor memory here.
    const QString huge = Write("huge.py", "");
    // 2 * 1024 * 1024 * 1024 is 2147483648, one more than a signed 32-bit integer can hold. The LL
    // suffix makes the multiplication 64 bits wide, and the message must show the size without
    // overflow.
    ASSERT_TRUE(QFile::resize(huge, 2LL * 1024 * 1024 * 1024));
    const QString past = Write("past.py", "");
    // One byte over the limit: 512 * 1024 * 1024 + 1 = 536870913. Rounded, the size reads "512 MB"
    // just like the limit, so only the exact byte count in the message tells the user why the file
    // is refused.
    ASSERT_TRUE(QFile::resize(past, TTextStorage::MaxTextSize + 1));
    // A short first line comes before the long one, so the reason has to give the real line
    // number, 2. The long line has 1048576 + 1 = 1048577 bytes, again one over the limit.
    const QString longLine =
        Write("line.py", "x = 1\n" + QByteArray(TTextStorage::MaxLineLength + 1, 'a') + "\n");
    const struct
    {
        QString File;
        QString Reason;
    } cases[] = {
        {huge, "It is 2 GB (2147483648 bytes); the editor opens files of up to 512 MB."},
        {past, "It is 512 MB (536870913 bytes); the editor opens files of up to 512 MB."},
        {longLine,
         "Its line 2 is 1 MB (1048577 bytes) long; the editor shows lines of up to 1 MB."},
    };
    // This page must survive each refusal as the only page and the active one. The checks on
    // PagesCount and ActiveBuffer below depend on it.
    OpenFile("open.py");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        events.Log.clear();
        TTestPrompts prompts;
        prompts.Answer(mrOk);
        EXPECT_FALSE(EditorService->Open(c.File, TOpenOptions()));
        ASSERT_EQ(prompts.Requests().size(), 1);
        EXPECT_EQ(prompts.Requests().first().Text,
                  "Cannot open file \"" + c.File + "\". " + c.Reason);
        EXPECT_EQ(EditorService->PagesCount(), 1);
        EXPECT_EQ(QFileInfo(EditorService->ActiveBuffer()->FileName()).fileName(), "open.py");
        // Only the opened event is ruled out here. The check leaves room for an opening event,
        // which can come before the file has been looked at.
        EXPECT_FALSE(events.Log.join('\n').contains("eetDocumentOpened"))
            << events.Log.join("\n").toStdString();
    }
}

TEST_F(EditorOpen, AnObserverMayRefuseAnOpenWithAnyNonZeroAnswer)
{
    const QString a = Write("a.py");
    // The fixture starts with an empty window. Closing the pages and then failing an open takes
    // that window away, so the count of 0 below shows that a refused open does not create a window
    // either.
    EditorService->CloseAllPages();
    EXPECT_FALSE(EditorService->Open(dir.filePath("none"), TOpenOptions(ooDontShowErrors)));
    Settle();
    ASSERT_EQ(EditorService->EditorWindowsCount(), 0);
    for (intptr_t answer : {intptr_t(1), intptr_t(-1)}) {
        // The answer is captured by value because the closure stays in events.Answer after the
        // loop variable is gone.
        events.Answer = [answer](TEditorEventRecord& e) {
            // A refusal is written into Data3 of the record, which observers receive by reference.
            // Other event types are left alone so that only the opening is refused.
            if (e.EventType == eetDocumentOpening)
                e.Data3 = answer;
        };
        // a.py exists and can be read, so the observer's answer is the only reason for this open
        // to fail.
        EXPECT_FALSE(EditorService->Open(a, TOpenOptions()));
        EXPECT_EQ(EditorService->EditorWindowsCount(), 0);
    }
}

TEST_F(EditorOpen, AFailingObserverLeavesNoPageAndEveryoneWhoHeardOfItHearsItClose)
{
    OpenFile("a.txt");
    // The exception comes with the opened event, when the page is already there. The service
    // therefore has to take the page away again before it lets the exception out.
    events.Answer = [](TEditorEventRecord& e) {
        if (e.EventType == eetDocumentOpened)
            throw Exception("observer failed");
    };
    events.Log.clear();
    EXPECT_THROW(EditorService->Open(Write("b.txt"), TOpenOptions()), Exception);
    // The throwing closure is removed before the checks and the teardown, so that no later opened
    // event throws.
    events.Answer = nullptr;
    EXPECT_EQ(Captions(), QStringList({"a.txt"}));
    EXPECT_EQ(EditorService->ActiveBuffer()->Caption(), "a.txt");
    // The observers were told that b.txt had opened, so they must also be told that it closes,
    // here at index 1. After that a.txt is announced as active again.
    EXPECT_EQ(events.Log,
              QStringList({"eetDocumentOpening [b.txt]", "eetDocumentOpened b.txt",
                           "eetDocumentClosing b.txt [1]", "eetActiveDocumentChanged a.txt"}));
}

namespace {

// The roots of the projects loaded, without their trailing "/".
class TLoadedProjects : public TCustom_ProjectEventObserver
{
public:
    // The project service is given the address of this object, so the destructor has to take it
    // back; otherwise the next project event would go to a destroyed observer.
    TLoadedProjects() { ProjectService->RegisterEventObserver(this); }
    ~TLoadedProjects() override { ProjectService->UnRegisterEventObserver(this); }
    void OnProjectEvent(TIDEProject* aProject, TProjectEventType aEvent, void*) override
    {
        // Only load events are recorded. chopped(1) removes the last character whatever it is, so
        // the result is right because a root path ends with "/": "/tmp/p/" becomes "/tmp/p".
        if (aEvent == peProjectLoaded)
            Roots << aProject->RootPath().chopped(1);
    }
    QStringList Roots;
};

} // namespace

TEST_F(EditorOpen, FoldersGoToTheProjectService)
{
    // It is registered before the folder is opened, since a project loaded earlier would not be
    // recorded.
    TLoadedProjects loaded;
    QStringList& projects = loaded.Roots;
    EXPECT_TRUE(EditorService->Open(dir.path() + "/", TOpenOptions()));
    EXPECT_EQ(projects, QStringList({dir.path()}));
    // Opening a plain folder as a project also writes its project file, although the folder had
    // none before.
    EXPECT_TRUE(QFileInfo(dir.filePath("__velmor/project.ppr")).isFile());
    EXPECT_EQ(EditorService->PagesCount(), 0);
    // As a file it cannot be read.
    EXPECT_FALSE(
        EditorService->Open(dir.path(), TOpenOptions(ooProjectResourceAsFile | ooDontShowErrors)));
    // Still one project: ooProjectResourceAsFile kept the folder away from the project service,
    // and the open failed as a file.
    EXPECT_EQ(projects.size(), 1);
}

namespace {

// A page that is no buffer, for checking how the service behaves when the active page has no text.
// Q_OBJECT in a .cpp file needs the .moc include at the end of this file, or the link fails.
class TNamedPage : public TBasePageModel
{
    Q_OBJECT

public:
    explicit TNamedPage(TPageMasterModel* aMaster) : TBasePageModel(aMaster) {}
    void DoUnderlyingControlReady() override { SetCaption("Start"); }
};

} // namespace

TEST_F(EditorOpen, IdeNamesOpenTheRegisteredPageClass)
{
    EditorService->RegisterPageClass(TBasePageModelClass::Of<TNamedPage>());
    // This name was never registered, so the open fails and returns false instead of throwing.
    EXPECT_FALSE(EditorService->Open("ide://TUnknownPage/", TOpenOptions()));
    events.Log.clear();
    // The class name is matched without regard to letter case: "tnamedpage" finds TNamedPage. The
    // slash at the end is optional, as the navigation test opens the same class without it.
    EXPECT_TRUE(EditorService->Open("ide://tnamedpage/", TOpenOptions()));
    // The order differs from that of a file: here the change of the active document comes before
    // the opened event. The entries carry no file name because the page has none.
    EXPECT_EQ(events.Log, QStringList({"eetDocumentOpening []", "eetActiveDocumentChanged",
                                       "eetDocumentOpened"}));
    EXPECT_FALSE(EditorService->HasActiveBuffer());
    EXPECT_TRUE(EditorService->HasAnyPage());
    EXPECT_EQ(EditorService->ActivePage()->Caption(), "Start");
    // Buffer operations on a page that is no buffer do nothing and say so.
    EXPECT_FALSE(EditorService->SaveActiveBuffer());
    EXPECT_FALSE(EditorService->SaveActiveBufferAs(dir.filePath("x.py")));
    EXPECT_FALSE(EditorService->MoveActiveBufferAs(dir.filePath("x.py")));
    EXPECT_FALSE(EditorService->ReloadActiveBuffer());
    // Asking for a buffer is stricter than the operations above: a page of another kind throws and
    // does not come back as a null pointer.
    EXPECT_THROW(EditorService->AsBuffer(EditorService->ActivePage()), EInvalidCast);
}

TEST_F(EditorOpen, TheFacadeAndTheSessionSnapshotSeeTheOpenBuffers)
{
    EXPECT_EQ(IDE->ActiveBuffer(), nullptr);
    const TBufferPage* a = OpenFile("a.py");
    OpenFile("b.txt");
    EXPECT_TRUE(IDE->HasActiveBuffer());
    EXPECT_TRUE(IDE->HasAnyPage());
    EXPECT_EQ(IDE->ActiveBuffer(), EditorService->ActiveBuffer());
    // Opening a.py again only activates its page. The last active document then differs from the
    // last one opened, while the snapshot keeps the files in page order: a.py, b.txt.
    EditorService->Open(a->FileName(), TOpenOptions());
    AppOptions->SessionOptions()->TakeSessionSnapshot();
    EXPECT_EQ(AppOptions->SessionOptions()->LastLoadedFiles(),
              QStringList({dir.filePath("a.py"), dir.filePath("b.txt")}));
    EXPECT_EQ(AppOptions->SessionOptions()->LastActiveDocument(), dir.filePath("a.py"));
}

TEST_F(EditorOpen, AnOpenedFileShowsItsStateInTheStatusBar)
{
    TBufferPage* page = OpenFile("a.py", "\xEF\xBB\xBFline one\nline two\n");
    TEditorForm* window = EditorService->ActiveEditor();
    EXPECT_EQ(window->PanelText(1), "     1:  1");
    EXPECT_EQ(window->PanelText(2), "");
    EXPECT_EQ(window->PanelText(4), "UTF-8");
    // GotoXY takes the column first, while the panel shows the line first: (3, 2) is shown as "2:
    // 3". Events are processed before the check because the caret panel is updated with the
    // repaint.
    page->Memo()->GotoXY(3, 2, false);
    QApplication::processEvents();
    EXPECT_EQ(window->PanelText(1), "     2:  3");
    page->Memo()->InsertText("x");
    // Unlike the caret position, the modified state is shown at once, without processing events.
    EXPECT_EQ(window->PanelText(2), "Modified");
    // One star marks a modified file. A new document that was never saved shows two while
    // modified, as in "Module3.py**".
    EXPECT_EQ(page->Caption(), "a.py*");
    EXPECT_EQ(page->UnderlyingControl()->toolTip(), page->FileName());
}

TEST_F(EditorOpen, TheCaretPanelFollowsTyping)
{
    TBufferPage* page = OpenFile("a.py", "first\nsecond\n");
    TEditorForm* window = EditorService->ActiveEditor();
    page->Memo()->setFocus();
    page->Memo()->GotoXY(3, 2, false);
    QApplication::processEvents();
    ASSERT_EQ(window->PanelText(1), "     2:  3");
    const struct
    {
        const char* Typed;
        Qt::Key Key;
        const char* Panel;
    } cases[] = {
        {"hello", Qt::Key_unknown, "     2:  8"},
        {"", Qt::Key_Backspace, "     2:  7"},
        {"", Qt::Key_Return, "     3:  1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Panel);
        // Qt::Key_unknown marks a row that types its text; the other rows press a single key and
        // leave the text empty.
        if (c.Key != Qt::Key_unknown)
            QTest::keyClick(page->Memo(), c.Key);
        else
            QTest::keyClicks(page->Memo(), QString::fromUtf8(c.Typed));
        // The panel follows with the repaint that shows the keystroke.
        QApplication::processEvents();
        EXPECT_EQ(window->PanelText(1).toStdString(), c.Panel);
    }
}

// ---------------------------------------------------------------------------------------------
// New documents

using NewDocuments = EditorFixture;

TEST_F(NewDocuments, TakeTheFirstNumberFreeOnDiskAndAmongOpenBuffers)
{
    // Number 1 is taken on disk. The next document gets 2 but writes no file, so the third can
    // only skip 2 by also looking at the names of the open buffers.
    Write("Module1.py");
    TBufferPage* second = EditorService->NewDocument("Module%.py", false, QString());
    EXPECT_EQ(second->FileName(), dir.filePath("Module2.py"));
    EXPECT_FALSE(QFileInfo::exists(second->FileName()));
    events.Log.clear();
    // With true as its second argument, NewDocument also creates the empty file on disk; with
    // false, as above, the name exists only in the buffer.
    TBufferPage* third = EditorService->NewDocument("Module%.py", true, QString());
    EXPECT_EQ(third->FileName(), dir.filePath("Module3.py"));
    // A new document raises no opening event, so observers are not asked about it beforehand as
    // they are for a file. It counts as modified from the start, and the code service hears of
    // that before the observers do.
    EXPECT_EQ(events.Log,
              QStringList({"eetDocumentOpened Module3.py", "eetActiveDocumentChanged Module3.py",
                           "code: HandleBufferModified", "eetDocumentModified Module3.py"}));
    EXPECT_EQ(third->Caption(), "Module3.py**");
    EXPECT_TRUE(third->NewAndUnsaved());
    EXPECT_TRUE(third->GetModified());
    // The placeholder: empty, UTF-8 without a mark, LF line ends when text is added.
    EXPECT_EQ(Read(third->FileName()), "");
    EXPECT_EQ(third->Memo()->FileEncoding(), cefeUTF8);
    EXPECT_FALSE(third->Memo()->FileHasBOM());
    EXPECT_EQ(third->Memo()->FileFormat(), ceffUnix);
    // A name without "%" has no place for the number and is refused with an exception.
    EXPECT_THROW(EditorService->NewDocument("Module.py", false, QString()), Exception);
}

TEST_F(NewDocuments, ATemplateFillsTheBufferAndItsEditsCountAsModifications)
{
    const QString tpl = Write("template.py", "# template\n");
    TBufferPage* page = EditorService->NewDocument("Untitled%.py", true, tpl);
    EXPECT_EQ(page->Memo()->AllText(), "# template\n");
    // The loading flag must be down again once the template is in; otherwise the buffer would
    // still pass for one being loaded.
    EXPECT_FALSE(page->_IsLoading);
    EXPECT_EQ(events.Log.last(), "code: HandleBufferModified");

    // The page is made before the template is read. When reading fails, the exception reaches the
    // caller, but Other1.py stays open and active, with its loading flag cleared.
    EXPECT_THROW(EditorService->NewDocument("Other%.py", false, dir.filePath("none.tpl")),
                 TPageMasterException);
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), dir.filePath("Other1.py"));
    EXPECT_FALSE(EditorService->ActiveBuffer()->_IsLoading);
}

TEST_F(NewDocuments, ATemplateThatCannotBeReadIsNamedWithTheReason)
{
    const QString tpl = dir.filePath("none.tpl");
    // Caught by hand rather than with EXPECT_THROW, because the message has to be examined as
    // well.
    try {
        EditorService->NewDocument("Other%.py", false, tpl);
        ADD_FAILURE() << "no exception";
    } catch (const TPageMasterException& e) {
        EXPECT_TRUE(e.Message().startsWith("Can not load from template file \"" + tpl + "\": "))
            << qPrintable(e.Message());
        // The wording of a system error can depend on the locale, so the expected text is taken
        // from strerror and not written out.
        EXPECT_TRUE(e.Message().contains(QString::fromLocal8Bit(std::strerror(ENOENT))))
            << qPrintable(e.Message());
    }
}

TEST_F(NewDocuments, APlaceholderIsDeletedOnlyWhileItIsStillTheUntouchedFile)
{
    TBufferPage* kept = EditorService->NewDocument("Module%.py", true, QString());
    // The names are copied now because the pages no longer exist once they are closed.
    const QString keptName = kept->FileName();
    // A new document counts as modified. Clearing that leaves the state of the file on disk to
    // decide what happens to the placeholder.
    kept->SetModified(false);
    TBufferPage* replaced = EditorService->NewDocument("Module%.py", true, QString());
    const QString replacedName = replaced->FileName();
    replaced->SetModified(false);
    // Another program writes a real file where the placeholder was.
    Write(QFileInfo(replacedName).fileName(), "real data\n");

    // The file is no longer the empty placeholder, so closing must leave its data alone. The other
    // page, whose file nobody touched, takes its file along when it closes.
    EXPECT_TRUE(Host()->ClosePage(replaced, false, false));
    EXPECT_EQ(Read(replacedName), "real data\n");
    EXPECT_TRUE(Host()->ClosePage(kept, false, false));
    EXPECT_FALSE(QFileInfo::exists(keptName));
}

TEST_F(NewDocuments, ClosingAModifiedNewBufferWithoutSavingDeletesItsPlaceholderAndEntry)
{
    TBufferPage* page = EditorService->NewDocument("Module%.py", true, QString());
    const QString name = page->FileName();
    // The history lists the document as soon as it is created, so refusing to save has to remove
    // this entry as well as the file.
    EXPECT_TRUE(EditorService->History()->Items().contains(name));
    TTestPrompts prompts;
    // A modified buffer asks whether to save when it closes; mrNo lets the close go on without
    // saving.
    prompts.Answer(mrNo);
    EXPECT_TRUE(EditorService->CloseActivePage());
    EXPECT_FALSE(QFileInfo::exists(name));
    EXPECT_FALSE(EditorService->History()->Items().contains(name));
}

// ---------------------------------------------------------------------------------------------
// The bus

using EventBus = EditorFixture;

TEST_F(EventBus, InterfacesComeFirstOnceEachThenClosuresAsOftenAsRegistered)
{
    QStringList calls;
    TRecordingObserver first;
    TRecordingObserver second;
    // One record is passed from observer to observer by reference, so what the first writes into
    // Data1 is what the second reads.
    first.Answer = [&](TEditorEventRecord& e) {
        calls << "first";
        e.Data1 = "written by first";
    };
    second.Answer = [&](TEditorEventRecord& e) { calls << "second saw " + e.Data1; };
    // Registered before both interfaces, yet called after them: the kind of observer decides
    // first, and the order of registration counts only within a kind.
    const int token =
        EditorService->RegisterEventObserver([&](TEditorEventRecord&) { calls << "closure"; });
    EditorService->RegisterEventObserver(&first);
    EditorService->RegisterEventObserver(&second);
    // A second registration of the same object adds no second call: "first" appears once in the
    // expected list.
    EditorService->RegisterEventObserver(&first);
    EditorService->RegisterEventObserver([&](TEditorEventRecord&) { calls << "closure 2"; });

    TEditorEventRecord record;
    record.EventType = eetMRUChange;
    EditorService->NotifyEventObservers(record);
    EXPECT_EQ(calls, QStringList({"first", "second saw written by first", "closure", "closure 2"}));

    EditorService->UnRegisterEventObserver(&first);
    EditorService->UnRegisterEventObserver(&second);
    EditorService->UnRegisterEventObserver(token);
}

TEST_F(EventBus, AnObserverMayUnregisterAnotherWhileItIsTold)
{
    TRecordingObserver first;
    // Held by a pointer so that it can be destroyed in the middle of a notification, which an
    // object on the stack cannot be.
    auto second = std::make_unique<TRecordingObserver>();
    // The second observer is unregistered and freed while the service is still going through its
    // observers. A round that worked from a copied list without checking it again would call a
    // destroyed object.
    first.Answer = [&](TEditorEventRecord&) {
        EditorService->UnRegisterEventObserver(second.get());
        second.reset();
    };
    EditorService->RegisterEventObserver(&first);
    EditorService->RegisterEventObserver(second.get());
    TEditorEventRecord record;
    record.EventType = eetMRUChange;
    EXPECT_NO_THROW(EditorService->NotifyEventObservers(record));
    EditorService->UnRegisterEventObserver(&first);
}

TEST_F(EventBus, TheServiceRegistersItsObserversInOrderAndRemovesThemAtTheEnd)
{
    QStringList heard;
    // The hook shows which events reach the code service, which is itself one of the observers the
    // service registers.
    CodeService->CallHook = [&](const QString& aCall, TBufferPage*) { heard << aCall; };
    OpenFile("a.py");
    EXPECT_TRUE(heard.contains("eetDocumentOpened"));
    // The history goes first, so that its listener leaves with it.
    EditorService->Finalize();
    // Finalizing can raise events of its own. They are dropped so that the list shows only what
    // arrives after the service has let go of its observers.
    heard.clear();
    TEditorEventRecord record;
    record.EventType = eetMRUChange;
    EditorService->NotifyEventObservers(record);
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(EditorService->History(), nullptr);
}

TEST_F(EventBus, TheCodeServiceHearsOfEditsAndIdleTimeButObserversOnlyOfEdits)
{
    TBufferPage* page = OpenFile("a.py");
    events.Log.clear();
    page->Memo()->setFocus();
    QTest::keyClick(page->Memo(), Qt::Key_X);
    QApplication::processEvents();
    // The edit has started the idle timer. Without this check, the wait below would succeed at
    // once if the timer had never run.
    ASSERT_TRUE(Middleware->IdleTimerActive());
    // qWaitFor keeps the event loop running, which the timer needs in order to fire, and gives up
    // after five seconds.
    ASSERT_TRUE(QTest::qWaitFor([] { return !Middleware->IdleTimerActive(); }, 5000));
    // The idle step appears only as a call to the code service; no observer event goes with it.
    EXPECT_EQ(events.Log, QStringList({"code: HandleBufferModified", "eetDocumentModified a.py",
                                       "code: HandleBufferIdleAfterModify"}));
}

TEST_F(EventBus, ARefusalOfExactlyOneKeepsThePageOpen)
{
    OpenFile("a.py");
    // The answer 1 comes last, so the page whose close it refuses is still there when the captions
    // are read.
    for (intptr_t answer : {intptr_t(5), intptr_t(1)}) {
        OpenFile("b.py");
        events.Answer = [answer](TEditorEventRecord& e) {
            if (e.EventType == eetDocumentRequestClose)
                e.Data3 = answer;
        };
        EditorService->CloseActivePage();
    }
    EXPECT_EQ(Captions(), QStringList({"a.py", "b.py"}));
}

TEST_F(EventBus, ClosingTheLastPageDestroysTheWindowBeforeObserversHearOfIt)
{
    OpenFile("a.py");
    TEditorForm* window = EditorService->ActiveEditor();
    events.Log.clear();
    events.Answer = [&](TEditorEventRecord& e) {
        if (e.EventType == eetAllDocumentsClosed) {
            // The window is already out of the count, but the object itself must still exist: the
            // next check reads its page host and compares it with the one in the record.
            EXPECT_EQ(EditorService->EditorWindowsCount(), 0);
            EXPECT_EQ(e.PageHost(), window->PageMaster());
        }
    };
    EXPECT_TRUE(EditorService->CloseActivePage());
    // The request comes first, as that is where an observer can still refuse. No change of the
    // active document follows, since no page is left to become active.
    EXPECT_EQ(events.Log, QStringList({"eetDocumentRequestClose a.py [0]",
                                       "eetDocumentClosing a.py [0]", "eetAllDocumentsClosed"}));
    Settle();
    EXPECT_FALSE(EditorService->HasAnyPage());
    // The next open makes a fresh window.
    OpenFile("b.py");
    EXPECT_EQ(EditorService->EditorWindowsCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Caret positions

using RememberedCarets = EditorFixture;

TEST_F(RememberedCarets, AClosedFileReopensWhereItsCaretWas)
{
    QByteArray text;
    for (int i = 1; i <= 30; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    TBufferPage* page = OpenFile("a.py", text);
    page->Memo()->GotoXY(5, 10, false);
    EditorService->CloseActivePage();
    const TMemIniFile& history = *AppOptions->HistoryIni();
    // The entry is stored under the full path as "column,line", the same order as in GotoXY.
    EXPECT_EQ(history.ReadString("LastPositions", dir.filePath("a.py"), ""), "5,10");

    page = OpenFile("a.py", text);
    EXPECT_EQ(page->Memo()->CaretXY(), QPoint(5, 10));
    // A caret at the very start is not written over the older entry.
    page->Memo()->GotoXY(1, 1, false);
    EditorService->CloseActivePage();
    EXPECT_EQ(history.ReadString("LastPositions", dir.filePath("a.py"), ""), "5,10");

    // A remembered caret beyond the end of a shorter file lands on the text.
    page = OpenFile("a.py", "one\n");
    EXPECT_EQ(page->Memo()->CaretXY(), QPoint(1, 2));
}

// ---------------------------------------------------------------------------------------------
// Renaming and reloading

using Documents = EditorFixture;

TEST_F(Documents, RenameMovesTheFileAndRenamesEveryBufferOfIt)
{
    TBufferPage* page = OpenFile("a.py", "text\n");
    events.Log.clear();
    // The names differ only in letter case, and this still counts as a real move: the old name
    // disappears and the buffer follows without being opened again.
    EXPECT_TRUE(EditorService->RenameBuffer(page->FileName(), dir.filePath("A.py"), true, true));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a.py")));
    EXPECT_EQ(Read(dir.filePath("A.py")), "text\n");
    EXPECT_EQ(page->FileName(), dir.filePath("A.py"));
    EXPECT_EQ(page->Caption(), "A.py");
    EXPECT_EQ(events.Log, QStringList({"eetDocumentRenamed [a.py] -> A.py"}));

    // The same path renames nothing.
    events.Log.clear();
    // "/./" drops out when the path is cleaned, so the source and the target are the same file.
    // The call succeeds and raises no event.
    EXPECT_TRUE(EditorService->RenameBuffer(page->FileName(), dir.path() + "/./A.py", true, true));
    EXPECT_TRUE(events.Log.isEmpty());
}

TEST_F(Documents, AnOverwriteTheUserRefusesChangesNothing)
{
    TBufferPage* page = OpenFile("a.py", "mine\n");
    Write("b.py", "theirs\n");
    TTestPrompts prompts;
    prompts.Answer(mrNo);
    // True does not mean that the file was renamed: a refusal by the user also returns true, while
    // a move that fails returns false. A caller who needs to know has to look at the name of the
    // buffer.
    EXPECT_TRUE(EditorService->RenameBuffer(page->FileName(), dir.filePath("b.py"), true, true));
    EXPECT_EQ(prompts.Requests().first().Text,
              "A file named '" + dir.filePath("b.py") + "' already exists.\rOverwrite?");
    EXPECT_EQ(Read(dir.filePath("b.py")), "theirs\n");
    EXPECT_EQ(page->FileName(), dir.filePath("a.py"));
}

TEST_F(Documents, AFailedMoveIsShownAndReportsFailure)
{
    TBufferPage* page = OpenFile("a.py");
    // The file is deleted behind the editor's back, so the move fails for lack of a source. The
    // buffer must then keep its old name.
    QFile::remove(page->FileName());
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    EXPECT_FALSE(EditorService->RenameBuffer(page->FileName(), dir.filePath("b.py"), true, false));
    EXPECT_EQ(prompts.Requests().first().Text,
              "Can not move file " + dir.filePath("a.py") + ": No such file or directory");
    EXPECT_EQ(page->FileName(), dir.filePath("a.py"));
}

TEST_F(Documents, AMoveIntoAFolderThatDoesNotExistNamesTheReasonAndKeepsTheFile)
{
    TBufferPage* page = OpenFile("a.py");
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    const QString target = dir.filePath("missing/a.py");
    EXPECT_FALSE(EditorService->RenameBuffer(page->FileName(), target, true, false));
    // Here the source exists and the folder of the target does not, so the message names the
    // target.
    EXPECT_EQ(prompts.Requests().first().Text,
              "Cannot create file " + target + ": No such file or directory");
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("a.py")));
    EXPECT_EQ(page->FileName(), dir.filePath("a.py"));
}

TEST_F(Documents, ReloadReadsTheDiskAgainSilentlyAndAsksFirstWhenModified)
{
    TBufferPage* page = OpenFile("a.py", "one\n");
    Write("a.py", "two\n");
    events.Log.clear();
    EXPECT_TRUE(EditorService->ReloadActiveBuffer());
    EXPECT_EQ(page->Memo()->AllText(), "two\n");
    // A reload of an unmodified buffer asks nothing and raises no events; the page was not opened
    // anew, only its text replaced.
    EXPECT_TRUE(events.Log.isEmpty());
    EXPECT_FALSE(page->GetModified());

    // The text goes in at the caret, which is at the start after the reload, so "two" becomes
    // "edit two". That is the text a refused reload has to keep.
    page->Memo()->InsertText("edit ");
    Write("a.py", "three\n");
    {
        TTestPrompts prompts;
        prompts.Answer(mrNo);
        EXPECT_FALSE(EditorService->ReloadActiveBuffer());
        EXPECT_EQ(prompts.Requests().first().Text,
                  "You have unsaved changes! Continue reloading from disk?");
        EXPECT_EQ(page->Memo()->AllText(), "edit two\n");
        EXPECT_TRUE(page->GetModified());
    }
    TTestPrompts prompts;
    prompts.Answer(mrYes);
    // The size has to be given because the data holds zero bytes; without it the array would end
    // after the "f". The 8 bytes are four letters of two bytes each, low byte first, without a
    // mark, so the encoding has to be chosen by the caller.
    Write("a.py", QByteArray("f\0o\0u\0r\0", 8));
    EXPECT_TRUE(EditorService->ReloadActiveBufferAs(cefeUTF16LE));
    EXPECT_EQ(page->Memo()->FileEncoding(), cefeUTF16LE);
    EXPECT_EQ(page->Memo()->AllText(), "four");
    EXPECT_FALSE(page->GetModified());
}

TEST_F(Documents, ReloadingAFileThatIsGoneSaysSoAndKeepsTheText)
{
    TBufferPage* page = OpenFile("a.py", "one\n");
    QFile::remove(page->FileName());
    TTestPrompts prompts;
    prompts.Answer(mrOk);
    EXPECT_FALSE(EditorService->ReloadActiveBuffer());
    EXPECT_EQ(prompts.Requests().first().Text,
              "Cannot load from file \"" + page->FileName() + "\"!");
    EXPECT_EQ(page->Memo()->AllText(), "one\n");
    // The buffer was unmodified before. With its file gone, the text exists only in the editor, so
    // it now counts as modified.
    EXPECT_TRUE(page->GetModified());
}

TEST_F(Documents, ReloadingWhatCannotBeReadSaysWhyAndKeepsTheText)
{
    const struct
    {
        const char* Name;
        std::function<bool()> Reload;
    } cases[] = {
        {"detected encoding", [] { return EditorService->ReloadActiveBuffer(); }},
        {"chosen encoding", [] { return EditorService->ReloadActiveBufferAs(cefeUTF8); }},
    };
    TBufferPage* page = OpenFile("a.py", "one\n");
    // Still there under its name, but a folder now.
    QFile::remove(page->FileName());
    // The name still exists but can no longer be read as a file, so the message has to add a
    // reason, unlike the one for a file that is gone.
    ASSERT_TRUE(QDir().mkdir(page->FileName()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The failed reload of the row before left the page modified. Without this reset, the
        // question about unsaved changes would come first and the single expected request would
        // not match.
        page->SetModified(false);
        TTestPrompts prompts;
        prompts.Answer(mrOk);
        EXPECT_FALSE(c.Reload());
        ASSERT_EQ(prompts.Requests().size(), 1);
        const QString text = prompts.Requests().first().Text;
        EXPECT_TRUE(text.startsWith("Cannot load from file \"" + page->FileName() + "\"! "))
            << qPrintable(text);
        EXPECT_TRUE(text.contains("not a regular file")) << qPrintable(text);
        EXPECT_EQ(page->Memo()->AllText(), "one\n");
        EXPECT_TRUE(page->GetModified());
    }
}

// ---------------------------------------------------------------------------------------------
// Navigation

TEST_F(Documents, LocateRemembersWhereItCameFromAndNavigationGoesBothWays)
{
    QByteArray text;
    for (int i = 1; i <= 40; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    TBufferPage* a = OpenFile("a.py", text);
    Write("b.py", text);
    a->Memo()->GotoXY(5, 10, false);
    EXPECT_FALSE(EditorService->CanNavigateBack());
    EXPECT_TRUE(EditorService->Locate(dir.filePath("b.py"), 20, 3,
                                      TLocateOptions(loAddToNavLists | loCenter)));
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), dir.filePath("b.py"));
    EXPECT_EQ(EditorService->ActiveBuffer()->Memo()->CaretXY(), QPoint(3, 20));
    EXPECT_TRUE(EditorService->CanNavigateBack());

    EditorService->NavigateBack();
    EXPECT_EQ(EditorService->ActiveBuffer(), a);
    EXPECT_EQ(a->Memo()->CaretXY(), QPoint(5, 10));
    // Only one position was stored, so a single step back uses up the list and opens the way
    // forward.
    EXPECT_FALSE(EditorService->CanNavigateBack());
    EXPECT_TRUE(EditorService->CanNavigateForward());

    EditorService->NavigateForward();
    EXPECT_EQ(EditorService->ActiveBuffer()->FileName(), dir.filePath("b.py"));
    EXPECT_EQ(EditorService->ActiveBuffer()->Memo()->CaretXY(), QPoint(3, 20));
    EXPECT_TRUE(EditorService->CanNavigateBack());
    EXPECT_FALSE(EditorService->CanNavigateForward());
}

TEST_F(Documents, PositionsBeyondSixteenBitsSurviveNavigation)
{
    QByteArray text;
    for (int i = 1; i <= 70000; ++i)
        text += "\n";
    TBufferPage* a = OpenFile("big.txt", text);
    a->Memo()->GotoXY(1, 69999, false);
    EditorService->Locate(QString(), 1, 1, TLocateOptions(loAddToNavLists));
    EditorService->NavigateBack();
    EXPECT_EQ(a->Memo()->CaretY(), 69999);
}

TEST_F(Documents, NavigatingBackFromAPageThatIsNoBufferStillGoesThere)
{
    TBufferPage* a = OpenFile("a.py", "one\ntwo\n");
    a->Memo()->GotoXY(1, 2, false);
    EditorService->Locate(QString(), 1, 1, TLocateOptions(loAddToNavLists));
    OpenFile("b.py");
    Host()->SetActivePageIndex(-1);
    EditorService->RegisterPageClass(TBasePageModelClass::Of<TNamedPage>());
    ASSERT_TRUE(EditorService->Open("ide://TNamedPage", TOpenOptions()));
    ASSERT_FALSE(EditorService->HasActiveBuffer());
    EditorService->NavigateBack();
    EXPECT_EQ(EditorService->ActiveBuffer(), a);
    // The page being left has no caret position to store, so going back leaves nothing to go
    // forward to.
    EXPECT_FALSE(EditorService->CanNavigateForward());
}

// ---------------------------------------------------------------------------------------------
// Editor windows

TEST_F(Documents, ASecondWindowSitsBesideTheFirstAndClosesFirst)
{
    TBufferPage* first = OpenFile("a.py");
    TEditorForm* left = EditorService->ActiveEditor();
    // The new window becomes the active one, so the next file opens in it and not beside a.py.
    TEditorForm* right = EditorService->NewEditorWindow(nepRight);
    EXPECT_EQ(EditorService->EditorWindowsCount(), 2);
    EXPECT_EQ(EditorService->ActiveEditor(), right);
    auto* splitter = form->findChild<QSplitter*>("EditorSplitter");
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->indexOf(left), 0);
    EXPECT_EQ(splitter->indexOf(right), 1);
    EXPECT_EQ(splitter->handleWidth(), 6);

    TBufferPage* x = OpenFile("x.py");
    EXPECT_EQ(x->PageMaster(), right->PageMaster());
    EditorService->SetActiveEditor(left);
    // Only the active window's host is searched when opening.
    EXPECT_EQ(EditorService->FindBuffer(dir.filePath("x.py")), x);
    // FindBuffer looks through both windows, but Open does not, so x.py gets a second page in the
    // left window. That makes three pages.
    ASSERT_TRUE(EditorService->Open(dir.filePath("x.py"), TOpenOptions()));
    EXPECT_EQ(EditorService->PagesCount(), 3);
    // Pages are numbered window by window: a.py and the new x.py on the left are 0 and 1, and the
    // first x.py on the right is 2.
    EXPECT_EQ(EditorService->GetPage(0), first);
    EXPECT_EQ(EditorService->GetPage(2), x);

    events.Log.clear();
    EXPECT_TRUE(EditorService->CloseAllPages());
    // The right window goes first with its only page, at index 0. The left one follows from its
    // last page to its first: x.py at 1, then a.py at 0.
    EXPECT_EQ(events.Log.filter("Closing"),
              QStringList({"eetDocumentClosing x.py [0]", "eetDocumentClosing x.py [1]",
                           "eetDocumentClosing a.py [0]"}));
}

TEST_F(Documents, FullScreenDetachesTheWindowAndPutsItBackInItsPlace)
{
    OpenFile("a.py");
    TEditorForm* left = EditorService->ActiveEditor();
    TEditorForm* right = EditorService->NewEditorWindow(nepRight);
    OpenFile("b.py");
    auto* splitter = form->findChild<QSplitter*>("EditorSplitter");
    // The active window is the right one, so that is the one taken out. Without a parent widget it
    // becomes a window of its own; the second toggle must bring it back to index 1, not merely
    // into the splitter.
    EditorService->ToggleFullScreen();
    EXPECT_EQ(right->parentWidget(), nullptr);
    EXPECT_TRUE(right->isWindow());
    EXPECT_EQ(EditorService->ActiveBuffer()->Caption(), "b.py");
    EditorService->ToggleFullScreen();
    EXPECT_EQ(splitter->indexOf(left), 0);
    EXPECT_EQ(splitter->indexOf(right), 1);
}

TEST_F(Documents, ANewWindowWithoutAnyOtherIsShownAtOnce)
{
    // A failed open removes the empty window the fixture starts with, and the placeholder label
    // takes its place until a new window comes.
    EXPECT_FALSE(EditorService->Open(dir.filePath("none"), TOpenOptions(ooDontShowErrors)));
    Settle();
    ASSERT_EQ(EditorService->EditorWindowsCount(), 0);
    EXPECT_TRUE(form->findChild<QLabel*>("lblPlaceholder")->isVisible());
    TEditorForm* window = EditorService->NewEditorWindow(nepRight);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(form->findChild<QLabel*>("lblPlaceholder")->isVisible());
    EXPECT_EQ(EditorService->ActiveEditor(), window);
}

TEST_F(Documents, WhenTheActiveWindowGoesAnotherWindowWithPagesTakesOver)
{
    OpenFile("a.py");
    TEditorForm* left = EditorService->ActiveEditor();
    EditorService->NewEditorWindow(nepBottom);
    OpenFile("b.py");
    // b.py is the only page of the lower window, so closing it takes that window away too, and the
    // left one has to become active with its own page.
    EXPECT_TRUE(EditorService->CloseActivePage());
    EXPECT_EQ(EditorService->ActiveEditor(), left);
    EXPECT_EQ(EditorService->ActiveBuffer()->Caption(), "a.py");
}

TEST_F(Documents, FocusInAnEditorMakesItsWindowTheActiveOne)
{
    TBufferPage* a = OpenFile("a.py");
    TEditorForm* left = EditorService->ActiveEditor();
    EditorService->NewEditorWindow(nepRight);
    OpenFile("b.py");
    // The offscreen platform gives no window the focus: the change is announced by hand.
    emit qApp->focusChanged(nullptr, a->Memo());
    EXPECT_EQ(EditorService->ActiveEditor(), left);
}

TEST_F(Documents, TabGesturesReachTheActiveBufferUntilTheServiceEnds)
{
    // Kept as a reference so that the checks after the services have ended see the functions as
    // they are then, not a copy made now.
    const TPageMasterViewServices& tabs = PageMasterViewServices();
    ASSERT_TRUE(tabs.ActiveBufferFileName && tabs.FocusActiveBuffer && tabs.LocateInExplorer &&
                tabs.ShowShellContextMenu);
    EXPECT_EQ(tabs.ActiveBufferFileName(), QString());
    OpenFile("a.py");
    TBufferPage* b = OpenFile("b.py");
    EXPECT_EQ(tabs.ActiveBufferFileName(), b->FileName());
    tabs.FocusActiveBuffer();
    // The offscreen platform activates no window: the focus waits in the window for it.
    EXPECT_EQ(form->focusWidget(), b->Memo());

    // The functions must be empty afterwards, since they would otherwise call into a service that
    // has ended.
    TServiceManager::FinalizeServices();
    EXPECT_FALSE(tabs.ActiveBufferFileName || tabs.FocusActiveBuffer);
}

// The tab controls are process-wide hooks: a service freed without a Finalize (a start-up that
// failed) must not leave them calling into it.
TEST(EditorServiceLife, TabGesturesLetGoOfAServiceFreedWithoutAFinalize)
{
    // Declared first and therefore destroyed last, so the test home outlives the main window. This
    // test uses no fixture because it has to end the main window itself.
    TCoreTestHome home;
    RunUnitStartup();
    auto form = std::make_unique<TMainForm>();
    TServiceManager::InitializeServices();
    const TPageMasterViewServices& tabs = PageMasterViewServices();
    ASSERT_TRUE(tabs.FocusActiveBuffer);
    // The main window frees the services.
    form.reset();
    EXPECT_FALSE(tabs.ActiveBufferFileName || tabs.FocusActiveBuffer || tabs.LocateInExplorer ||
                 tabs.ShowShellContextMenu);
}

#include "uSvcEditor_test.moc"
