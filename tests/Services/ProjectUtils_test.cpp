// The metadata files of a project in real folders: what opening creates, what it never
// touches, what a save writes, and the history's round trip.
#include "Debugger/uSvcDebugger.h"
#include "Platform/XmlSettingsStore.h"
#include "Services/ProjectTestSupport.h"
#include "Services/ProjectUtils.h"
#include "Services/uAppOptions.h"

using Metadata = ProjectFixture;

namespace {

// A page that is no text buffer.
class TOtherPage : public TBasePageModel
{
    Q_OBJECT

public:
    explicit TOtherPage(TPageMasterModel* aMaster) : TBasePageModel(aMaster) {}
    // Does nothing, since the history test needs this page to take up a slot among the open pages,
    // not to show anything.
    void DoUnderlyingControlReady() override {}
};

} // namespace

TEST_F(Metadata, OpeningAPlainFolderCreatesAnEmptyProjectFileAndUsesTheDefaultIgnoreList)
{
    // Written before Open, because a project without an ignore.list of its own takes its patterns
    // from this file. The CRLF line ends matter: the same bytes are expected in the project's copy
    // at the end.
    Put(AppPaths.SettingsFolder + "ignore.list.default", "__velmor\r\n*.pyc\r\n");
    MakeTree(Root(), {"a.py", "a.pyc"});
    TIDEProject* p = Open(Root());
    ASSERT_NE(p, nullptr);
    const QByteArray ppr = Bytes(Root() + "/__velmor/project.ppr");
    EXPECT_TRUE(ppr.contains("<settings/>")) << ppr.constData();
    EXPECT_EQ(p->IgnoreList(), QStringList({"__velmor", "*.pyc"}));
    // Both default patterns show here: "*.pyc" hides a.pyc, and "__velmor" hides the metadata
    // folder that opening has just created inside the project.
    EXPECT_EQ(Walk(p), QStringList({"a.py"}));
    // The project gets its own copy at the first save.
    EXPECT_FALSE(QFile::exists(Root() + "/__velmor/ignore.list"));
    ProjectService->SaveActiveProject();
    EXPECT_EQ(Bytes(Root() + "/__velmor/ignore.list"), "__velmor\r\n*.pyc\r\n");
}

TEST_F(Metadata, OldIgnoredFilesMoveIntoTheIgnoreListAndTasksSurviveTheSave)
{
    MakeTree(Root(), {"a.py"});
    // The three entries end in LF, CRLF and nothing, and each must be read as a line of its own.
    // The save below then writes CRLF after every entry, the last one included.
    Put(Root() + "/__velmor/ignore.list", "one\ntwo\r\nthree");
    // The root element is "whatever", so loading must not depend on its name. The flag is written
    // TRUE and the task's name holds an escaped ampersand, which has to come back as a plain one
    // after the save.
    Put(Root() + "/__velmor/project.ppr",
        "<?xml version=\"1.0\"?><whatever><ignored_files><Count>2</Count><Item0>four</Item0>"
        "<Item1>five</Item1></ignored_files><tasks><Count>1</Count><Item0><DisplayName>Run &amp; "
        "see</DisplayName><Flags><tfUseForDebugging>TRUE</tfUseForDebugging></Flags></Item0>"
        "</tasks><other>x</other></whatever>");
    TIDEProject* p = Open(Root());
    // The entries of ignore.list come first, and those of the old ignored_files element are
    // appended in their own order.
    EXPECT_EQ(p->IgnoreList(), QStringList({"one", "two", "three", "four", "five"}));
    ProjectService->SaveActiveProject();
    EXPECT_EQ(Bytes(Root() + "/__velmor/ignore.list"), "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n");
    // The name given to the constructor need not match the root element of the file that is
    // loaded: this store is made with "x" and reads a file whose root is "settings".
    TXmlSettingsStore saved("x");
    ASSERT_TRUE(saved.LoadFromFile(Root() + "/__velmor/project.ppr"));
    // The patterns now live in ignore.list, so the save drops their old element. It also drops
    // "other": elements that the project does not know are not carried over from the loaded file.
    EXPECT_FALSE(saved.ElementExists("ignored_files"));
    EXPECT_FALSE(saved.ElementExists("other"));
    EXPECT_EQ(saved.ReadString("tasks\\Item0\\DisplayName", ""), "Run & see");
    EXPECT_TRUE(saved.ReadBool("tasks\\Item0\\Flags\\tfUseForDebugging", false));
    // Checked on the raw bytes, because the paths used with the store start below the root and so
    // cannot show that "whatever" was replaced by "settings".
    EXPECT_TRUE(Bytes(Root() + "/__velmor/project.ppr").contains("<settings>"));
}

TEST_F(Metadata, TasksRoundTripThroughTheProjectFileWithEveryPropertyAndFlag)
{
    // The rows cover text that XML must escape, with quotes and spaces; a task with everything
    // empty and no flag; and a Windows path whose backslashes must not be taken for the separators
    // of a settings path.
    const struct
    {
        const char* DisplayName;
        const char* Executable;
        const char* Module;
        const char* Parameters;
        const char* WorkingDir;
        bool CaptureOutput;
        TIDETaskFlags Flags;
    } tasks[] = {
        {"Run <all> & \"see\"", "(Active Environment executable)", "/p/main script.py",
         "-v --x='1 2'", "/p/work dir", true, tfUseForExecuting},
        {"", "", "", "", "", false, {}},
        {"Debug", "(Python debugger)", "C:\\old\\w.py", "", "", false, tfUseForDebugging},
    };
    MakeTree(Root(), {"a.py"});
    TIDEProject* p = Open(Root());
    for (const auto& t : tasks) {
        TIDETask* task = p->ProjectTasks()->Add();
        task->SetDisplayName(t.DisplayName);
        task->Executable = t.Executable;
        task->Module = t.Module;
        task->Parameters = t.Parameters;
        task->WorkingDir = t.WorkingDir;
        task->CaptureOutput = t.CaptureOutput;
        task->SetFlags(t.Flags);
    }
    // There is no explicit save before this: the close itself has to write the tasks. The project
    // is opened again below and p is assigned anew before its next use.
    ASSERT_TRUE(ProjectService->CloseActiveProject());

    TXmlSettingsStore saved("x");
    ASSERT_TRUE(saved.LoadFromFile(Root() + "/__velmor/project.ppr"));
    EXPECT_EQ(saved.ReadString("tasks\\Count", ""), "3");
    // Every property is written, defaults included; each flag is its own element.
    EXPECT_EQ(saved.ReadString("tasks\\Item1\\CaptureOutput", ""), "FALSE");
    // The default tells an absent element from an empty one: a missing Module would answer
    // "<missing>", while one written with no text answers "".
    EXPECT_EQ(saved.ReadString("tasks\\Item1\\Module", "<missing>"), "");
    EXPECT_EQ(saved.ReadString("tasks\\Item2\\Flags\\tfUseForDebugging", ""), "TRUE");
    EXPECT_EQ(saved.ReadString("tasks\\Item2\\Flags\\tfUseForExecuting", ""), "FALSE");

    p = Open(Root());
    ASSERT_NE(p, nullptr);
    // An assertion that ends the test, because the loop below indexes three items.
    ASSERT_EQ(p->ProjectTasks()->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TIDETask* task = p->ProjectTasks()->GetItem(i);
        EXPECT_EQ(task->DisplayName(), tasks[i].DisplayName);
        EXPECT_EQ(task->Executable, tasks[i].Executable);
        EXPECT_EQ(task->Module, tasks[i].Module);
        EXPECT_EQ(task->Parameters, tasks[i].Parameters);
        EXPECT_EQ(task->WorkingDir, tasks[i].WorkingDir);
        EXPECT_EQ(task->CaptureOutput, tasks[i].CaptureOutput);
        EXPECT_EQ(task->Flags(), tasks[i].Flags);
    }
    // Compared by address: the lookups answer the list's own objects, chosen by flag. Item 0
    // carries tfUseForExecuting, item 2 carries tfUseForDebugging, and item 1 carries neither and
    // is passed over.
    EXPECT_EQ(p->ProjectTasks()->GetExecuteTask(), p->ProjectTasks()->GetItem(0));
    EXPECT_EQ(p->ProjectTasks()->GetDebugTask(), p->ProjectTasks()->GetItem(2));
}

TEST_F(Metadata, AMalformedTaskIsReportedWhatCameBeforeItLoadsAndTheFileIsKept)
{
    // The flag is spelled "yes", which must count as true: GetExecuteTask finds this task further
    // down only if it does.
    const QByteArray good = "<Item0><DisplayName>good</DisplayName><Flags><tfUseForExecuting>"
                            "yes</tfUseForExecuting></Flags></Item0>";
    const struct
    {
        // Also the name of the project's folder, so that each case works on files of its own.
        const char* Name;
        QByteArray Tasks;
        const char* Reason;
        // How many tasks must remain. With a count of 2 and a fault in Item1 the answer is 1:
        // Item0 stays and the half-read Item1 is dropped, even where its DisplayName "half" had
        // already been read.
        int Loaded;
    } cases[] = {
        {"non-numeric count", "<Count>two</Count>", "'two' is not a valid integer value", 0},
        {"count out of range", "<Count>10001</Count>", "between 0 and 10000", 0},
        {"bad Boolean",
         "<Count>2</Count>" + good +
             "<Item1><CaptureOutput>maybe</CaptureOutput>"
             "</Item1>",
         "maybe", 1},
        {"bad flag",
         "<Count>2</Count>" + good +
             "<Item1><DisplayName>half</DisplayName><Flags>"
             "<tfUseForDebugging>2</tfUseForDebugging></Flags></Item1>",
         "2", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString root = MakeTree(Root(c.Name), {"a.py"});
        const QString ppr = root + "/__velmor/project.ppr";
        // The ignored_files element is sound, so its pattern must still load although the tasks
        // after it fail.
        const QByteArray content = "<settings><ignored_files><Count>1</Count><Item0>*.txt</Item0>"
                                   "</ignored_files><tasks>" +
                                   c.Tasks + "</tasks></settings>";
        Put(ppr, content);
        // One answer is enough, for the error message. The pass before has closed its project, so
        // opening raises no question about it.
        TTestPrompts prompts;
        prompts.Answer(mrOk);
        TIDEProject* p = Open(root);
        ASSERT_NE(p, nullptr);
        const QString shown = prompts.Requests().last().Text;
        EXPECT_TRUE(shown.startsWith("There was something wrong while loading project settings: "))
            << qPrintable(shown);
        EXPECT_TRUE(shown.contains(c.Reason)) << qPrintable(shown);
        EXPECT_TRUE(p->IgnoreList().endsWith("*.txt")) << qPrintable(p->IgnoreList().join('|'));
        ASSERT_EQ(p->ProjectTasks()->Count(), c.Loaded);
        if (c.Loaded) {
            EXPECT_EQ(p->ProjectTasks()->GetExecuteTask()->DisplayName(), "good");
        }
        // Neither a save nor the close writes it: the tasks the user had are all still there.
        p->ProjectTasks()->Add()->SetDisplayName("new");
        // The list was changed just before, so the save has something new to write; the byte
        // comparison below shows that it was held back all the same.
        ProjectService->SaveActiveProject();
        ASSERT_TRUE(ProjectService->CloseActiveProject());
        EXPECT_TRUE(Bytes(ppr) == content);
    }
}

TEST_F(Metadata, BadProjectFilesAreReportedLeftUntouchedAndTheProjectStillOpens)
{
    // None of these tags is closed, so the reason expected for this case, "nested deeper", must be
    // reported ahead of the missing end tags.
    QByteArray deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    // Most cases are small, so it is the content that gets refused. In the entity case a is 10
    // characters, b 100 and c 1000, and four of c make just 4000, yet the document type alone is
    // enough. The last case is one byte over MaxFileSize.
    const struct
    {
        const char* Name;
        // A byte array rather than a plain literal, because the binary case starts with a zero
        // byte: its length is passed explicitly, or the content would end before its first
        // character.
        QByteArray Content;
        const char* Reason;
    } cases[] = {
        {"truncated", "<settings><tasks><Count>1</Cou", "line 1"},
        {"binary junk", QByteArray("\x00\x01\x02\xff\xfe garbage", 14), "not valid"},
        {"invalid UTF-8", "<settings><tasks><x>\xc3\x28</x></tasks></settings>", "UTF-8"},
        {"deep nesting", "<settings>" + deep, "nested deeper"},
        {"huge count",
         "<settings><ignored_files><Count>1000000000</Count></ignored_files>"
         "</settings>",
         "between 0 and 10000"},
        {"non-numeric count",
         "<settings><ignored_files><Count>many</Count></ignored_files>"
         "</settings>",
         "'many' is not a valid integer value"},
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
         "<settings>&c;&c;&c;&c;</settings>",
         "document type"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<settings>&x;</settings>",
         "document type"},
        {"huge file", QByteArray(TXmlSettingsStore::MaxFileSize + 1, ' '), "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString root = MakeTree(Root(c.Name), {"a.py"});
        const QString ppr = root + "/__velmor/project.ppr";
        Put(ppr, c.Content);
        // The opening tag has no end tag, so the history cannot be parsed in any of the cases,
        // whatever the content after it.
        const QByteArray hst = QByteArray("<history>") + c.Content;
        Put(root + "/__velmor/project.hst", hst);
        TTestPrompts prompts;
        // Answers are used in the order of the questions. From the second pass on the previous
        // project is still open, which brings one more question before the error message; the
        // first pass needs mrOk alone.
        if (ProjectService->ActiveProject())
            prompts.Answer(mrYes);
        prompts.Answer(mrOk);
        TIDEProject* p = Open(root);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->RootPath(), root + "/");
        EXPECT_NE(p->Items()->FindItemByFullPath(root + "/a.py"), nullptr);
        const QString shown = prompts.Requests().last().Text;
        EXPECT_TRUE(shown.startsWith("There was something wrong while loading project settings: "))
            << qPrintable(shown);
        EXPECT_TRUE(shown.contains(c.Reason)) << qPrintable(shown);
        EXPECT_TRUE(OutputText().contains(shown));
        EXPECT_TRUE(Bytes(ppr) == c.Content);
        // The saves keep it too, for the user to mend; the history is read on request only.
        ProjectService->SaveActiveProject();
        EXPECT_TRUE(Bytes(ppr) == c.Content);
        TProjectStreaming::LoadHistoryOfProject(p);
        EXPECT_TRUE(OutputText().contains("Exception while loading history of the project"));
        EXPECT_TRUE(Bytes(root + "/__velmor/project.hst") == hst);
    }
}

TEST_F(Metadata, ASaveRecreatesAMissingMetadataFolder)
{
    MakeTree(Root(), {"a.py"});
    TIDEProject* p = Open(Root());
    QDir(p->MetaPath()).removeRecursively();
    // Created after Open, so that the log holds only what the save reports; the events of loading
    // would otherwise come first.
    TProjectEventLog events;
    ProjectService->SaveActiveProject();
    EXPECT_TRUE(QFileInfo(p->ResourcePath()).isFile());
    EXPECT_EQ(events.Log, QStringList({"peProjectSaved proj"}));
}

TEST_F(Metadata, TheHistoryListsBufferPagesWithGapsAndBreakpointsRoundTrip)
{
    MakeTree(Root(), {"a.py", "b.py"});
    TIDEProject* p = Open(Root());
    ASSERT_TRUE(EditorService->Open(Root() + "/a.py", TOpenOptions()));
    EditorService->RegisterPageClass(TBasePageModelClass::Of<TOtherPage>());
    ASSERT_TRUE(EditorService->Open("ide://TOtherPage/", TOpenOptions()));
    ASSERT_TRUE(EditorService->Open(Root() + "/b.py", TOpenOptions()));
    TBreakPoints* breaks = DebuggerService->BreakPoints();
    // The values differ from a plain breakpoint, and the texts hold XML special characters and a
    // line break, so a property that is lost or badly escaped on the way shows up below.
    TBreakpoint* b = breaks->Add(Root() + "/a.py", 3);
    b->Enabled = false;
    b->HitcountToBreak = 4;
    b->Condition = "x > 1 & y < 2";
    b->ExecStatement = "print(1)\nprint(2)";
    breaks->Add("/elsewhere/c.py", 7);
    TProjectStreaming::SaveHistoryOfProject(p);

    TXmlSettingsStore hst("x");
    ASSERT_TRUE(hst.LoadFromFile(Root() + "/__velmor/project.hst"));
    // The count covers every page, not just the written ones: a.py is 0, the other page is 1 and
    // leaves a gap, b.py is 2. A reader has to run to the count and step over missing items.
    EXPECT_EQ(hst.ReadInteger("loaded_documents\\count", 0), 3);
    EXPECT_EQ(hst.ReadString("loaded_documents\\item0", ""), Root() + "/a.py");
    EXPECT_FALSE(hst.ElementExists("loaded_documents\\item1"));
    EXPECT_EQ(hst.ReadString("loaded_documents\\item2", ""), Root() + "/b.py");
    EXPECT_EQ(hst.ReadInteger("breakpoints\\count", 0), 2);
    EXPECT_EQ(hst.ReadString("breakpoints\\Item0\\enabled", ""), "FALSE");

    EditorService->CloseAllPages();
    breaks->Clear();
    // The same file and line as a saved breakpoint, but with a condition of its own. Loading must
    // neither add it twice nor overwrite it: this one plus the one in a.py makes the 2 expected
    // below.
    breaks->Add("/elsewhere/c.py", 7)->Condition = "kept";
    TProjectStreaming::LoadHistoryOfProject(p);
    EXPECT_NE(EditorService->FindBuffer(Root() + "/a.py"), nullptr);
    EXPECT_NE(EditorService->FindBuffer(Root() + "/b.py"), nullptr);
    ASSERT_EQ(breaks->Count(), 2);
    const TBreakpoint* back = breaks->FindBreakPoint(Root() + "/a.py", 3);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->Enabled);
    EXPECT_EQ(back->HitcountToBreak, 4);
    EXPECT_EQ(back->Condition, "x > 1 & y < 2");
    EXPECT_EQ(back->ExecStatement, "print(1)\nprint(2)");
    EXPECT_EQ(breaks->FindBreakPoint("/elsewhere/c.py", 7)->Condition, "kept");
}

TEST_F(Metadata, AHistoryBreakpointWithoutItsFlagsIsEnabledAndExecutes)
{
    MakeTree(Root(), {"a.py"});
    TIDEProject* p = Open(Root());
    Put(Root() + "/__velmor/project.hst",
        "<history><breakpoints><count>1</count><Item0><filename>/x/a.py</filename>"
        "<lineno>5</lineno></Item0></breakpoints></history>");
    // The breakpoints belong to the debugger service, not to the project, so the list is emptied
    // to leave the history file as their one source.
    DebuggerService->BreakPoints()->Clear();
    TProjectStreaming::LoadHistoryOfProject(p);
    const TBreakpoint* b = DebuggerService->BreakPoints()->FindBreakPoint("/x/a.py", 5);
    ASSERT_NE(b, nullptr);
    // A missing element reads as true, unlike an explicit FALSE, which the round trip above brings
    // back as false.
    EXPECT_TRUE(b->Enabled);
    EXPECT_TRUE(b->CanExecStatement);
}

TEST_F(Metadata, ClosingAProjectFileKeepsItsBreakpointsAndAnOutsideFileLosesThem)
{
    MakeTree(Root(), {"a.py"});
    Open(Root());
    const QString outside = Write("out.py");
    ASSERT_TRUE(EditorService->Open(Root() + "/a.py", TOpenOptions()));
    ASSERT_TRUE(EditorService->Open(outside, TOpenOptions()));
    TBreakPoints* breaks = DebuggerService->BreakPoints();
    breaks->Add(Root() + "/a.py", 1);
    breaks->Add(outside, 1);
    EXPECT_TRUE(EditorService->CloseAllPages());
    EXPECT_NE(breaks->FindBreakPoint(Root() + "/a.py", 1), nullptr);
    EXPECT_EQ(breaks->FindBreakPoint(outside, 1), nullptr);
}

#include "ProjectUtils_test.moc"
