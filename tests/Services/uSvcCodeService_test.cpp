/*
 * Exercises the code service: caret jumps between classes and methods, the expression around a
 * column, module lookup, and the cache of outlines parsed from buffers or files. The first tests
 * use a fake context with real editor controls and call the service's handlers themselves; the
 * later ones go through the editor service, with real pages and key strokes. An edit marks a
 * cached outline as dirty, and the idle notice that follows starts a parse in the background. Its
 * result arrives after the call has returned, so tests wait for observer events or for the item to
 * become clean. Observers and context are attached as plain pointers and must be detached before
 * they are destroyed.
 */
#include "../CodeCompletion/CacheTestSupport.h"
#include "Editor/CoreEditorAdapter.h"
#include "EditorTestSupport.h"
#include "Middleware/uEditorMiddleware.h"
#include "Platform/Exception.h"
#include "Services/uSvcCodeService.h"
#include "support/CoreTestSupport.h"
#include "uStartup.h"

#include <gtest/gtest.h>

#include <QTest>

#include <map>
#include <optional>
#include <set>

namespace {

// Stands in for the project service, which is not built yet (the project is a set of file
// names), for the environment service (uSvcPythonEnvironments_test.cpp drives the real one), and
// for the editor service where a test sets its buffers up directly as real editor controls.
class TFakeContext : public ICodeServiceContext
{
public:
    // Makes the buffer active. Opening a name again destroys the earlier control, so a pointer
    // from the previous call dangles; the table-driven tests reuse one name and take the new
    // pointer in each round.
    TCoreEditorControl* Open(const QString& aFileName, const QString& aText)
    {
        auto& editor = Editors[aFileName];
        editor = std::make_unique<TCoreEditorControl>();
        editor->setText(aText);
        Active = aFileName;
        return editor.get();
    }
    // No other buffer takes over: after the active one is closed there is none until the next
    // Open.
    void Close(const QString& aFileName)
    {
        Editors.erase(aFileName);
        if (Active == aFileName)
            Active.clear();
    }

    // False means that no buffer is open under this name. The outline then comes from the file on
    // disk, which the test about closing a buffer relies on.
    bool BufferText(const QString& aFileName, QString& aText) override
    {
        const auto it = Editors.find(aFileName);
        if (it == Editors.end())
            return false;
        aText = it->second->text();
        return true;
    }
    bool IsBufferOpen(const QString& aFileName) override { return Editors.count(aFileName) > 0; }
    // The editor is only lent out; Editors keeps the ownership. An empty Active matches no key, so
    // it answers false.
    bool ActiveBuffer(QString& aFileName, TceBaseCoreEditorControl*& aEditor) override
    {
        const auto it = Editors.find(Active);
        if (it == Editors.end())
            return false;
        aFileName = Active;
        aEditor = it->second.get();
        return true;
    }
    bool IsActiveProjectItem(const QString& aFileName) override
    {
        return ProjectItems.count(aFileName) > 0;
    }
    // An unset optional stands for having no environment at all, which is not the same as an
    // environment with an empty path list.
    bool CurrentEnvironmentPaths(QStringList& aPaths) override
    {
        if (!EnvironmentPaths)
            return false;
        aPaths = *EnvironmentPaths;
        return true;
    }

    std::map<QString, std::unique_ptr<TCoreEditorControl>> Editors;
    QString Active;
    std::set<QString> ProjectItems;
    std::optional<QStringList> EnvironmentPaths;
};

// Logs the kind of event and the bare file name, so that expectations need no temporary path.
class TCodeObserverLog : public ICodeServiceObserver
{
public:
    void OnCodeServiceEvent(TCodeServiceEvent Event) override
    {
        // Indexed by the numeric value of the event kind, so the strings have to follow the order
        // of the enumerators.
        static const char* kinds[] = {"ekUpdating", "ekUpdated", "ekRemoving"};
        Events << QString("%1 %2").arg(kinds[Event.EventKind],
                                       QFileInfo(Event.CacheItem->FileName).fileName());
        // Runs after the entry is logged, so an observer that leaves from here still has the event
        // that made it leave.
        if (OnEvent)
            OnEvent();
    }
    QStringList Events;
    std::function<void()> OnEvent;
};

class CodeServiceTest : public ::testing::Test
{
protected:
    // Members are constructed before this body runs, so home exists before start-up, and context
    // and observer exist before their addresses are handed out.
    CodeServiceTest()
    {
        RunUnitStartup();
        TServiceManager::InitializeServices();
        CodeService->SetContext(&context);
        CodeService->RegisterObserver(&observer);
    }
    ~CodeServiceTest() override
    {
        // A test may have freed the registry itself, which leaves CodeService null. Otherwise both
        // pointers are withdrawn here, because the members they point to are destroyed right after
        // this body.
        if (CodeService) {
            CodeService->UnRegisterObserver(&observer);
            CodeService->SetContext(nullptr);
        }
    }

    QString Path(const QString& name) const { return dir.path() + "/" + name; }
    // Carets are given as column first, then line, both counted from 1.
    TCoreEditorControl* OpenAt(const QString& name, const QString& text, int caretLine)
    {
        TCoreEditorControl* editor = context.Open(Path(name), text);
        editor->SetCaretXY({1, caretLine});
        return editor;
    }
    TNameSpaceCache& Cache() { return *CodeService->NameSpaces(); }

    TCoreTestHome home;
    QTemporaryDir dir;
    TFakeContext context;
    TCodeObserverLog observer;
};

// Classes of the given names on the given lines, "x = 0" on every other line.
QString ClassesOnLines(const std::vector<int>& lines, int total)
{
    QStringList text;
    for (int line = 1; line <= total; ++line) {
        const bool isClass = std::find(lines.begin(), lines.end(), line) != lines.end();
        text << (isClass ? QString("class C%1: pass").arg(line) : QString("x = 0"));
    }
    return text.join("\n") + "\n";
}

// Holds a function inside a function, a constructor, a destructor and a class inside a class, so
// tests can show what navigation visits and what it passes over. The expected lines below are the
// numbers in the margin.
const char* const kMethods = "import os\n"                     // 1
                             "def top():\n"                    // 2
                             "    def inner(): pass\n"         // 3
                             "x = 1\n"                         // 4
                             "class A:\n"                      // 5
                             "    def __init__(self):\n"       // 6
                             "        self.v = 1\n"            // 7
                             "        self.w = 2\n"            // 8
                             "    def __del__(self):\n"        // 9
                             "        pass\n"                  // 10
                             "    class Nested:\n"             // 11
                             "        def deep(self): pass\n"; // 12

TEST_F(CodeServiceTest, GotoNextClassSkipsTheCaretLineAndNeverWraps)
{
    const struct
    {
        int caret;
        bool previous;
        int expected;
    } cases[] = {{10, false, 20}, {10, true, 3}, {25, false, 25}, {1, true, 1}, {2, false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("caret %1 previous %2").arg(c.caret).arg(c.previous).toStdString());
        TCoreEditorControl* editor = OpenAt("classes.py", ClassesOnLines({3, 10, 20}, 30), c.caret);
        CodeService->GotoNextClass(c.previous);
        EXPECT_EQ(editor->CaretY(), c.expected);
        // A caret that did not move keeps column 1 from OpenAt. After a jump it stands on the
        // class name, in column 7 behind the six characters of "class ".
        if (c.expected != c.caret) {
            EXPECT_EQ(editor->CaretX(), 7);
        }
    }
}

TEST_F(CodeServiceTest, GotoNextMethodVisitsFunctionsAndMethodsOfTopLevelClasses)
{
    TCoreEditorControl* editor = OpenAt("methods.py", kMethods, 1);
    QList<int> visited;
    for (int i = 0; i < 4; ++i) {
        CodeService->GotoNextMethod(false);
        visited << editor->CaretY();
    }
    EXPECT_EQ(visited, QList<int>({2, 6, 9, 9}));
    // Four spaces of indentation and "def " put the method's name in column 9.
    EXPECT_EQ(editor->CaretX(), 9);
    editor->SetCaretXY({1, 12});
    CodeService->GotoNextMethod(true);
    EXPECT_EQ(editor->CaretY(), 9);
}

TEST_F(CodeServiceTest, GotoConstructorFindsTheClassOfTheCaretLine)
{
    const struct
    {
        int caret;
        bool destructor;
        int expected;
    } cases[] = {
        {9, false, 6}, // on a method line
        {5, false, 6}, // on the class line
        {8, true, 9},  // in a method body
        {4, false, 4}, // module level: nothing
        {2, false, 2}, // a plain function: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caret);
        TCoreEditorControl* editor = OpenAt("methods.py", kMethods, c.caret);
        CodeService->GotoConstructor(c.destructor);
        EXPECT_EQ(editor->CaretY(), c.expected);
    }
}

TEST_F(CodeServiceTest, NavigationUsesTheLatestTextOfADirtyBuffer)
{
    TCoreEditorControl* editor = OpenAt("edit.py", ClassesOnLines({3}, 10), 1);
    CodeService->GotoNextClass(false);
    EXPECT_EQ(editor->CaretY(), 3);
    editor->setText(ClassesOnLines({3, 7}, 10));
    editor->SetCaretXY({1, 3});
    CodeService->HandleBufferModified(Path("edit.py"));
    CodeService->GotoNextClass(false);
    EXPECT_EQ(editor->CaretY(), 7);
}

TEST_F(CodeServiceTest, NavigationWithoutAnActiveBufferDoesNothing)
{
    EXPECT_NO_THROW(CodeService->GotoNextClass(false));
    EXPECT_NO_THROW(CodeService->GotoNextMethod(true));
    EXPECT_NO_THROW(CodeService->GotoConstructor(false));
    // Nothing was ever opened. An empty cache shows that no outline was made for a missing file
    // name either.
    EXPECT_EQ(Cache().Count(), 0);
}

TEST_F(CodeServiceTest, GetStatementExAnswersTheDottedChainUpToTheColumn)
{
    const QStringList lines = {"x = os.path.join(a)", "y = foo().bar", "    self.name.upper"};
    // Lines count from 0 but columns from 1: in the first line, column 3 is "=" and column 17 is
    // "(". The word under the column is taken whole, while the chain grows only to the left, so
    // column 9 gives "os.path" without "join".
    const struct
    {
        int line;
        int column;
        const char* expected;
    } cases[] = {
        {0, 9, "os.path"},       // inside path
        {0, 14, "os.path.join"}, // inside join
        {0, 5, "os"},
        {0, 1, "x"},
        {0, 3, ""},     // on "="
        {0, 17, ""},    // on "("
        {1, 12, "bar"}, // never from ")"
        {2, 16, "self.name.upper"},
        {3, 1, ""}, // past the last line
        {-1, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1:%2").arg(c.line).arg(c.column).toStdString());
        EXPECT_EQ(CodeService->GetStatementEx(lines, c.line, c.column), QString(c.expected));
    }
}

TEST_F(CodeServiceTest, GetStatementToCompleteExAnswersWhatIsLeftOfTheDot)
{
    // offset is the number of characters left of the caret. The partial word before it is skipped,
    // then a dot is required: "x = a.b.c" at 9 drops "c" and gives "a.b". Blanks after the dot are
    // allowed, but "a.b c" has no dot directly before "c" and gives nothing.
    const struct
    {
        const char* line;
        int offset;
        const char* expected;
    } cases[] = {
        {"    self.na", 11, "self"},
        {"x = a.b.c", 9, "a.b"},
        {"os. pa", 6, "os"},
        {"os.   ", 6, "os"},
        {"self.x10", 8, "self"},
        {"x = foo", 7, ""},
        {"a.b c", 5, ""},
        {"foo().ba", 8, ""},
        {"os.path.jo = 1", 10, "os.path"}, // only what is left of the caret counts
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CodeService->GetStatementToCompleteEx({c.line}, 0, c.offset),
                  QString(c.expected));
    }
    // A line that does not exist raises here, whereas GetStatementEx answers it with an empty
    // string.
    EXPECT_THROW(CodeService->GetStatementToCompleteEx({"x"}, 1, 0), Exception);
    EXPECT_THROW(CodeService->GetStatementToCompleteEx({"x"}, -1, 0), Exception);
}

TEST_F(CodeServiceTest, EditsMarkPythonBuffersDirtyOnly)
{
    for (const char* name : {"a.py", "b.pyw", "c.PY", "d.txt"}) {
        OpenAt(name, "x = 1\n", 1);
        // Caches the text file too: ForceAccess does not look at the extension. That way d.txt has
        // an item whose flag can be checked, and only the handler for edits tells the kinds apart.
        Cache().ForceAccess(Path(name));
    }
    for (const char* name : {"a.py", "b.pyw", "c.PY", "d.txt"})
        CodeService->HandleBufferModified(Path(name));
    EXPECT_TRUE(Cache().FindItem(Path("a.py"))->IsDirty);
    EXPECT_TRUE(Cache().FindItem(Path("b.pyw"))->IsDirty);
    // The extension is compared without regard to case.
    EXPECT_TRUE(Cache().FindItem(Path("c.PY"))->IsDirty);
    EXPECT_FALSE(Cache().FindItem(Path("d.txt"))->IsDirty);
}

TEST_F(CodeServiceTest, IdleAfterAnEditParsesInTheBackgroundAndTellsObservers)
{
    TCoreEditorControl* editor = OpenAt("idle.py", "class Before: pass\n", 1);
    Cache().ForceAccess(Path("idle.py"));
    // The first parse has already sent its own pair of events, which would satisfy the wait below
    // too early.
    observer.Events.clear();
    editor->setText("class After: pass\n");
    CodeService->HandleBufferModified(Path("idle.py"));
    CodeService->HandleBufferIdleAfterModify(Path("idle.py"));
    ASSERT_TRUE(WaitUntil([&] { return observer.Events.size() >= 2; }));
    EXPECT_EQ(observer.Events, QStringList({"ekUpdating idle.py", "ekUpdated idle.py"}));
    EXPECT_EQ(ScopeNames(Cache().FindItem(Path("idle.py"))->Module), QStringList({"After"}));

    // Not a Python file: no parse at all.
    OpenAt("notes.txt", "class X: pass\n", 1);
    CodeService->HandleBufferIdleAfterModify(Path("notes.txt"));
    Cache().StopSynchronizerThread();
    // An absent parse cannot be waited for, so the event loop gets some time in which a stray
    // result could still arrive.
    QTest::qWait(50);
    EXPECT_EQ(Cache().FindItem(Path("notes.txt")), nullptr);
}

TEST_F(CodeServiceTest, RenamesReKeyOrRemoveTheOutline)
{
    OpenAt("a.py", "class A: pass\n", 1);
    TModuleNameSpace* outline = Cache().ForceAccess(Path("a.py"));
    observer.Events.clear();
    CodeService->HandleDocumentRenamed(Path("a.py"), Path("b.py"));
    // The same object under the new key: the outline was moved and not parsed again, which is why
    // observers hear nothing.
    EXPECT_EQ(Cache().FindItem(Path("b.py"))->Module, outline);
    EXPECT_TRUE(observer.Events.isEmpty());

    // Leaving the Python extensions behind removes the item, and observers are told under the old
    // name.
    CodeService->HandleDocumentRenamed(Path("b.py"), Path("b.txt"));
    EXPECT_EQ(observer.Events, QStringList({"ekRemoving b.py"}));
    EXPECT_EQ(Cache().Count(), 0);
    // A file that was never cached: nothing happens.
    CodeService->HandleDocumentRenamed(Path("c.txt"), Path("c.py"));
    EXPECT_EQ(Cache().Count(), 0);
}

TEST_F(CodeServiceTest, ClosingABufferLetsTheOutlineFollowTheFileAgain)
{
    // File and buffer hold different classes, so the scope name tells which of the two was parsed.
    WriteFile(Path("saved.py"), "class OnDisk: pass\n");
    OpenAt("saved.py", "class Unsaved: pass\n", 1);
    EXPECT_EQ(ScopeNames(Cache().ForceAccess(Path("saved.py"))), QStringList({"Unsaved"}));
    // The fake buffer goes first, so that its text is no longer available when the outline is next
    // requested.
    context.Close(Path("saved.py"));
    CodeService->HandleDocumentClosing(Path("saved.py"));
    EXPECT_EQ(ScopeNames(Cache().ForceAccess(Path("saved.py"))), QStringList({"OnDisk"}));
}

TEST_F(CodeServiceTest, FindModuleLooksBesideTheActiveFileThenAlongTheEnvironment)
{
    WriteFile(Path("proj/pkg/__init__.py"), "");
    WriteFile(Path("proj/helper.py"), "");
    WriteFile(Path("lib/extra.py"), "");
    // main.py exists only as a buffer; being active, it makes proj the folder that is searched
    // first.
    OpenAt("proj/main.py", "import pkg\n", 1);
    EXPECT_EQ(CodeService->FindModule("pkg"), Path("proj/pkg/__init__.py"));
    // A trailing part that is no module of its own leads to the file of the module before it. A
    // package, as above, leads to its __init__.py.
    EXPECT_EQ(CodeService->FindModule("helper.func"), Path("proj/helper.py"));
    EXPECT_EQ(CodeService->FindModule("extra"), "");

    context.EnvironmentPaths = QStringList{Path("lib")};
    // Tells the service to fetch the paths from the context again.
    CodeService->ProfilesUpdated();
    EXPECT_EQ(CodeService->FindModule("extra"), Path("lib/extra.py"));
    // Without a current environment the search path stays as it was.
    context.EnvironmentPaths.reset();
    CodeService->ProfilesUpdated();
    EXPECT_EQ(CodeService->ModuleResolver()->SearchPaths(), QStringList({Path("lib")}));
}

TEST_F(CodeServiceTest, CleanupKeepsOpenBuffersAndProjectItems)
{
    for (const char* name : {"open.py", "item.py", "stale.py", "other.py"})
        WriteFile(Path(name), "x = 1\n");
    // open.py is protected by its buffer and item.py by the project; the other two have neither
    // and must go.
    OpenAt("open.py", "x = 1\n", 1);
    for (const char* name : {"open.py", "item.py", "stale.py", "other.py"})
        Cache().ForceAccess(Path(name));
    context.ProjectItems.insert(Path("item.py"));
    observer.Events.clear();
    CodeService->TryCleanupNamespaces();
    // The keys come out with item.py ahead of open.py, although open.py was cached first. The
    // removal events follow the order of caching, stale.py before other.py.
    EXPECT_EQ(Cache().Keys(), QStringList({Path("item.py"), Path("open.py")}));
    EXPECT_EQ(observer.Events, QStringList({"ekRemoving stale.py", "ekRemoving other.py"}));

    // Once the project is unloaded only the open buffer stays.
    context.ProjectItems.clear();
    CodeService->TryCleanupNamespaces();
    EXPECT_EQ(Cache().Keys(), QStringList({Path("open.py")}));
}

TEST_F(CodeServiceTest, ObserversAreToldOnceEachAndMayLeaveWhileBeingTold)
{
    TCodeObserverLog second;
    auto third = std::make_unique<TCodeObserverLog>();
    CodeService->RegisterObserver(&second);
    // The fixture has already registered this observer. A second registration must not double its
    // events, so the log below holds exactly two.
    CodeService->RegisterObserver(&observer);
    CodeService->RegisterObserver(third.get());
    // The second leaves and takes the third with it, which must then not be told.
    second.OnEvent = [&] {
        CodeService->UnRegisterObserver(&second);
        CodeService->UnRegisterObserver(third.get());
        // third stands behind second in the list and is destroyed while the event is still being
        // handed round. Notifying it from an earlier copy of the list would reach a deleted
        // object.
        third.reset();
    };
    WriteFile(Path("a.py"), "");
    Cache().ForceAccess(Path("a.py"));
    EXPECT_EQ(observer.Events, QStringList({"ekUpdating a.py", "ekUpdated a.py"}));
    // Only the first of the two events, since second left while handling it.
    EXPECT_EQ(second.Events, QStringList({"ekUpdating a.py"}));
}

TEST_F(CodeServiceTest, StressedBackgroundParsesSurviveAShutDownInTheMiddle)
{
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QString("class C%1(Base):\n    def m(self, a):\n        self.x = a\n").arg(i);
    // The context owns the controls. These pointers stay valid because each file name is opened
    // only once.
    std::vector<TCoreEditorControl*> editors;
    for (int i = 0; i < 10; ++i)
        editors.push_back(OpenAt(QString("m%1.py").arg(i), text, 1));
    const auto name = [this](int i) { return Path(QString("m%1.py").arg(i)); };
    // Each round types into every buffer and starts its idle parse: ten parses per round.
    const auto round = [&](int r) {
        for (int i = 0; i < 10; ++i) {
            // Appending alone tells the service nothing, so both notices follow by hand: the first
            // marks the outline dirty, the second starts the parse.
            editors[i]->append(QString("def f%1(): pass\n").arg(r));
            CodeService->HandleBufferModified(name(i));
            CodeService->HandleBufferIdleAfterModify(name(i));
        }
    };

    // Half of them interleaved with installations: every outline ends up at the latest text.
    for (int r = 0; r < 5; ++r) {
        round(r);
        // Unlike a plain sleep, qWait runs the event loop, so finished parses can be installed
        // between the edits.
        QTest::qWait(2);
    }
    ASSERT_TRUE(WaitUntil([&] {
        for (int i = 0; i < 10; ++i) {
            const TnsCacheItem* item = Cache().FindItem(name(i));
            // A dirty item has an edit that its outline does not contain yet. The wait ends only
            // when all ten buffers have caught up.
            if (!item || item->IsDirty)
                return false;
        }
        return true;
    }));
    for (int i = 0; i < 10; ++i) {
        const QStringList scopes = ScopeNames(Cache().FindItem(name(i))->Module);
        // 300 classes plus f0 to f4, one for each of the five rounds. With f4 at the end, the text
        // of the last round is the one installed.
        EXPECT_EQ(scopes.size(), 305);
        EXPECT_EQ(scopes.last(), "f4");
    }

    // The other half still runs or waits to be installed when the program shuts down.
    for (int r = 5; r < 10; ++r)
        round(r);
    // Shuts down with the results of these rounds still outstanding. Observer and context are then
    // detached by hand while CodeService exists; once the registry is freed the variable is null,
    // and the fixture's destructor skips that step.
    TServiceManager::FinalizeServices();
    CodeService->UnRegisterObserver(&observer);
    CodeService->SetContext(nullptr);
    FreeServiceManager();
    EXPECT_EQ(CodeService, nullptr);
}

// Tests run one after the other in one process: a registry made after a shut-down must not see
// the old one finalizing, or its background parses are dropped.
TEST_F(CodeServiceTest, AServiceMadeAfterAShutDownInstallsBackgroundParsesAgain)
{
    TServiceManager::FinalizeServices();
    CodeService->UnRegisterObserver(&observer);
    CodeService->SetContext(nullptr);
    FreeServiceManager();
    // The answer is global to the process, so freeing the registry has to bring it back to false
    // before the next one is made.
    EXPECT_FALSE(IsIDEFinalizing());

    RunUnitStartup();
    TServiceManager::InitializeServices();
    // The new registry has a new code service that knows neither context nor observer. Both are
    // attached again as in the fixture's constructor, and its destructor will detach them.
    CodeService->SetContext(&context);
    CodeService->RegisterObserver(&observer);
    OpenAt("again.py", "class Again: pass\n", 1);
    // The file is not cached and no edit was announced: the idle notice alone is enough to start a
    // parse.
    CodeService->HandleBufferIdleAfterModify(Path("again.py"));
    ASSERT_TRUE(WaitUntil([&] { return observer.Events.size() >= 2; }));
    EXPECT_EQ(ScopeNames(Cache().FindItem(Path("again.py"))->Module), QStringList({"Again"}));
}

// ---------------------------------------------------------------------------------------------
// Through the editor service and its real buffers

class CodeServiceWithEditor : public EditorFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first here and the base tear-down last below, so the observer is
        // attached only while the fixture's services exist.
        EditorFixture::SetUp();
        CodeService->RegisterObserver(&outlines);
    }
    void TearDown() override
    {
        CodeService->UnRegisterObserver(&outlines);
        EditorFixture::TearDown();
    }
    TNameSpaceCache& Cache() { return *CodeService->NameSpaces(); }
    void Raise(TDocumentEvent aEvent, TBufferPage* aPage)
    {
        intptr_t Data3 = 0;
        Host()->DoDocumentEvent(aEvent, aPage, QString(), nullptr, Data3);
    }
    // Types at the end of the buffer into the real editor, a line at a time.
    void Type(TBufferPage* aPage, const QString& aText)
    {
        EditorService->Open(aPage->FileName(), TOpenOptions());
        TCoreEditorControl* memo = aPage->Memo();
        memo->setFocus();
        // lines() is the number of lines and therefore also the last line's number.
        memo->SetCaretXY({1, memo->lines()});
        const QStringList lines = aText.split(u'\n');
        // Return is pressed between pieces, not after the last. "class B: pass\n" splits into the
        // class and an empty piece, so the caret ends on a new empty line, where the next call
        // goes on typing.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(memo, Qt::Key_Return);
            QTest::keyClicks(memo, lines[i]);
        }
        QApplication::processEvents();
    }
    // Waits until the pause after typing has been noticed.
    static void PauseTyping()
    {
        // The timer has to be running first; otherwise the wait below would succeed at once
        // although no typing had been noticed.
        ASSERT_TRUE(Middleware && Middleware->IdleTimerActive());
        ASSERT_TRUE(QTest::qWaitFor([] { return !Middleware->IdleTimerActive(); }, 5000));
        QApplication::processEvents();
    }

    TCodeObserverLog outlines;
};

TEST_F(CodeServiceWithEditor, OpeningAPythonFileParsesItBeforeObserversHearOfIt)
{
    // Stays -1 if the event never comes, so that a missing event differs from an empty cache.
    int cachedWhenOpened = -1;
    events.Answer = [&](TEditorEventRecord& e) {
        if (e.EventType == eetDocumentOpened)
            cachedWhenOpened = Cache().Count();
    };
    TBufferPage* page = OpenFile("a.py", "class A:\n    pass\n");
    EXPECT_EQ(cachedWhenOpened, 1);
    EXPECT_EQ(outlines.Events, QStringList({"ekUpdating a.py", "ekUpdated a.py"}));
    EXPECT_FALSE(Cache().FindItem(page->FileName())->IsDirty);
    EXPECT_EQ(ScopeNames(Cache().FindItem(page->FileName())->Module), QStringList({"A"}));
    OpenFile("notes.txt", "class B: pass\n");
    // The count of 1 is still a.py alone; opening the text file adds no outline.
    EXPECT_EQ(Cache().Count(), 1);
}

TEST_F(CodeServiceWithEditor, EditsMarkDirtyAndIdleTimeInstallsTheLatestText)
{
    TBufferPage* page = OpenFile("a.py", "class A:\n    pass\n");
    outlines.Events.clear();
    // One-line classes: the editor indents the line after a colon.
    Type(page, "class B: pass\n");
    EXPECT_TRUE(Cache().FindItem(page->FileName())->IsDirty);
    PauseTyping();
    // Typing goes on while that parse runs or waits.
    Type(page, "class C: pass\n");
    // One complete pair of events is enough here; which of the two texts it belongs to depends on
    // timing.
    ASSERT_TRUE(WaitUntil([&] { return outlines.Events.size() >= 2; }));
    PauseTyping();
    // Clean means that the text typed last has been parsed, whatever happened to the earlier
    // parse.
    ASSERT_TRUE(WaitUntil([&] { return !Cache().FindItem(page->FileName())->IsDirty; }));
    EXPECT_EQ(ScopeNames(Cache().FindItem(page->FileName())->Module), QStringList({"A", "B", "C"}));
    // How many parses get installed depends on timing, so only the pairing is checked: an odd
    // number would be an ekUpdating without its ekUpdated.
    EXPECT_EQ(outlines.Events.size() % 2, 0);
}

TEST_F(CodeServiceWithEditor, SavingUnderAnotherNameReKeysOrRemovesTheOutline)
{
    TBufferPage* page = OpenFile("a.py", "class A: pass\n");
    TModuleNameSpace* outline = Cache().ForceAccess(page->FileName());
    outlines.Events.clear();
    ASSERT_TRUE(EditorService->SaveActiveBufferAs(dir.filePath("b.py")));
    EXPECT_EQ(Cache().FindItem(dir.filePath("a.py")), nullptr);
    // The outline object is kept and only its key changes. Its own FileName has to change with the
    // key, or the two would name different files.
    EXPECT_EQ(Cache().FindItem(dir.filePath("b.py"))->Module, outline);
    EXPECT_EQ(outline->FileName(), dir.filePath("b.py"));
    EXPECT_TRUE(outlines.Events.isEmpty());

    ASSERT_TRUE(EditorService->SaveActiveBufferAs(dir.filePath("b.txt")));
    EXPECT_EQ(outlines.Events, QStringList({"ekRemoving b.py"}));
    EXPECT_EQ(Cache().Count(), 0);
}

TEST_F(CodeServiceWithEditor, AParseOfABufferRenamedMeanwhileIsDropped)
{
    TBufferPage* page = OpenFile("a.py", "class A: pass\n");
    Type(page, "class B: pass\n");
    // Holds back the installation of the result, so that the rename is certain to fall between the
    // parse and its arrival. Without the lock this would be a matter of timing.
    Cache().LockEvents();
    PauseTyping();
    Cache().StopSynchronizerThread();
    ASSERT_TRUE(EditorService->SaveActiveBufferAs(dir.filePath("c.py")));
    // Drops whatever the save reported, so that an entry found later can only come from the
    // held-back result.
    outlines.Events.clear();
    Cache().UnlockEvents();
    // Gives the released result time to arrive; that it changes nothing can only be seen
    // afterwards.
    QTest::qWait(50);
    EXPECT_TRUE(outlines.Events.isEmpty());
    EXPECT_EQ(Cache().FindItem(dir.filePath("a.py")), nullptr);
    // Dropping the result loses no text: the outline under the new name is made from the buffer,
    // with the typed class B in it.
    EXPECT_EQ(ScopeNames(Cache().ForceAccess(dir.filePath("c.py"))), QStringList({"A", "B"}));
}

TEST_F(CodeServiceWithEditor, ClosingRemovesNewBuffersAndLetsSavedOnesFollowTheirFile)
{
    TBufferPage* fresh = EditorService->NewDocument("Module%.py", false, QString());
    // Copied before closing, because the page must not be used afterwards.
    const QString freshName = fresh->FileName();
    ASSERT_NE(Cache().FindItem(freshName), nullptr);
    {
        TTestPrompts prompts;
        prompts.Answer(mrNo);
        EXPECT_TRUE(EditorService->CloseActivePage());
    }
    // A new buffer has no file for its outline to follow, so the item disappears altogether.
    EXPECT_EQ(Cache().FindItem(freshName), nullptr);

    TBufferPage* page = OpenFile("saved.py", "class OnDisk: pass\n");
    const QString name = page->FileName();
    Type(page, "class Unsaved: pass\n");
    // While the buffer is open its unsaved text counts, so the typed class is present.
    EXPECT_EQ(ScopeNames(Cache().ForceAccess(name)), QStringList({"OnDisk", "Unsaved"}));
    {
        TTestPrompts prompts;
        // Declining to save leaves the file as it was opened, and the outline goes back to OnDisk
        // alone.
        prompts.Answer(mrNo);
        EXPECT_TRUE(EditorService->CloseActivePage());
    }
    EXPECT_EQ(ScopeNames(Cache().ForceAccess(name)), QStringList({"OnDisk"}));
}

TEST_F(CodeServiceWithEditor, NavigationMovesTheCaretOfTheActiveBuffer)
{
    TBufferPage* page = OpenFile("nav.py", kMethods);
    page->Memo()->SetCaretXY({1, 1});
    CodeService->GotoNextMethod(false);
    // The point holds column and line. The name of a top-level function starts in column 5, that
    // of a top-level class in 7, and that of a method in 9.
    EXPECT_EQ(page->Memo()->CaretXY(), QPoint(5, 2));
    CodeService->GotoNextClass(false);
    EXPECT_EQ(page->Memo()->CaretXY(), QPoint(7, 5));
    page->Memo()->SetCaretXY({1, 10});
    CodeService->GotoConstructor(false);
    EXPECT_EQ(page->Memo()->CaretXY(), QPoint(9, 6));
}

TEST_F(CodeServiceWithEditor, FindModuleLooksBesideTheActiveBuffer)
{
    Write("helper.py", "");
    QDir(dir.path()).mkpath("pkg");
    Write("pkg/__init__.py", "");
    // Opened last, so it is the active page, and its folder is where both lookups begin.
    OpenFile("main.py", "import helper\n");
    EXPECT_EQ(CodeService->FindModule("helper.thing"), dir.filePath("helper.py"));
    EXPECT_EQ(CodeService->FindModule("pkg"), dir.filePath("pkg/__init__.py"));
}

} // namespace
