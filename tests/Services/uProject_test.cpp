// The project model on real folders: the scan, the ignore patterns, the lookups and the roots.
#include "Services/ProjectTestSupport.h"

#include <QFile>

#include <unistd.h>

using Project = ProjectFixture;

TEST_F(Project, TheScanPutsFilesBeforeFoldersSortedAndLeavesOutHiddenFolders)
{
    MakeTree(Root(), {"b.py", "a.txt", ".h.py", "z/", "pkg/x.py", "pkg/A.py", ".git/config",
                      "pkg/.cache/y"});
    TIDEProject* p = Open(Root());
    ASSERT_NE(p, nullptr);
    // With no patterns left, Walk shows all that the scan took in, "__velmor" included.
    p->IgnoreList().clear();
    // Hidden folders such as ".git" and "pkg/.cache" are dropped by the scan itself, so clearing
    // the ignore list doesn't bring them back. The hidden file ".h.py" stays.
    EXPECT_EQ(Walk(p), QStringList({".h.py", "a.txt", "b.py", "__velmor/", "__velmor/project.ppr",
                                    "pkg/", "pkg/A.py", "pkg/x.py", "z/"}));
    const TProjectItemNode* top = p->Items()->TopNode();
    EXPECT_EQ(top->FullPath(), Root() + "/");
    // A child's name is matched without regard to case, unlike the path lookups, which are exact.
    // The node keeps its spelling from the disk.
    const TProjectItemNode* pkg = top->ChildByName("PKG");
    ASSERT_NE(pkg, nullptr);
    EXPECT_EQ(pkg->Name(), "pkg");
    EXPECT_EQ(pkg->FullPath(), Root() + "/pkg/");
    // Index 0 is "A.py", so "x.py" is 1. Asking a file for its number of children is an error
    // rather than 0, and an index past the end throws too.
    EXPECT_EQ(pkg->ChildByIndex(1)->Name(), "x.py");
    EXPECT_THROW(pkg->ChildByIndex(1)->ChildCount(), EProjectItemError);
    EXPECT_THROW(pkg->ChildByIndex(7), EListError);
}

TEST_F(Project, IgnoreLinesAreWholePathWildcardsAndCommentsHideNothing)
{
    MakeTree(Root(), {"a.py", "a.pyc", "pkg/b.py", "pkg/c.pyc", "build/o.txt", "x[1].py"});
    TIDEProject* p = Open(Root());
    // Lines aren't trimmed: " *.py" begins with a space and so matches no path here. Case counts,
    // so "*.PY" hides nothing. A pattern that matches a folder hides its contents as well, while
    // "build\*", with the backslash taken as a slash, hides what is in "build" but not the folder.
    // "?.py" hides "a.py" but not "pkg/b.py", as it must match the whole path.
    const struct
    {
        QStringList Lines;
        QStringList Visible;
    } cases[] = {
        {{"  ", "#", "# *.py"},
         {"a.py", "a.pyc", "x[1].py", "build/", "build/o.txt", "pkg/", "pkg/b.py", "pkg/c.pyc"}},
        {{" *.py"},
         {"a.py", "a.pyc", "x[1].py", "build/", "build/o.txt", "pkg/", "pkg/b.py", "pkg/c.pyc"}},
        {{"*.PY"},
         {"a.py", "a.pyc", "x[1].py", "build/", "build/o.txt", "pkg/", "pkg/b.py", "pkg/c.pyc"}},
        {{"*.pyc"}, {"a.py", "x[1].py", "build/", "build/o.txt", "pkg/", "pkg/b.py"}},
        {{"pkg"}, {"a.py", "a.pyc", "x[1].py", "build/", "build/o.txt"}},
        {{"build\\*"}, {"a.py", "a.pyc", "x[1].py", "build/", "pkg/", "pkg/b.py", "pkg/c.pyc"}},
        {{"x[1].py", "?.py"}, {"a.pyc", "build/", "build/o.txt", "pkg/", "pkg/b.py", "pkg/c.pyc"}},
        {{"*"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.Lines.join(" | ")));
        p->IgnoreList() = c.Lines;
        // Added to each case so that the project's own folder stays out of the expected lists. The
        // project isn't opened again: the same scanned tree is filtered by each new list.
        p->IgnoreList() << "__velmor";
        EXPECT_EQ(Walk(p), c.Visible);
    }
    p->IgnoreList() = QStringList{"pkg"};
    // Ignored items stay in the tree. Walking from the top node by name still reaches "pkg", while
    // the lookup by path obeys the list, even for a file whose parent is what the pattern matches.
    EXPECT_NE(p->Items()->TopNode()->ChildByName("pkg"), nullptr);
    EXPECT_EQ(p->Items()->FindItemByFullPath(Root() + "/pkg/b.py"), nullptr);
}

TEST_F(Project, EditingTheIgnoreListInPlaceTakesEffectAtTheNextLook)
{
    MakeTree(Root(), {"a.py", "pkg/b.py", "pkg/sub/__pycache__/c.pyc", "pkg/b.pyc"});
    TIDEProject* p = Open(Root());
    // "*b.py" hides "pkg/b.py" but not "pkg/b.pyc", because the pattern has to reach the end of
    // the path. "pkg/sub/" remains and looks empty, since its one child is ignored.
    p->IgnoreList() = QStringList{"__velmor", "*/__pycache__", "*b.py"};
    // "*" runs over "/": a pattern made of "*" and a tail matches that tail at any depth.
    EXPECT_EQ(Walk(p), QStringList({"a.py", "pkg/", "pkg/b.pyc", "pkg/sub/"}));
    // The "?" needs exactly one character, so now "pkg/b.pyc" is hidden and "pkg/b.py" comes back.
    // The list is changed through the reference, with no call to tell the project.
    p->IgnoreList()[2] = "pkg/b.py?";
    EXPECT_EQ(Walk(p), QStringList({"a.py", "pkg/", "pkg/b.py", "pkg/sub/"}));
    // The last pattern is removed and the one before it turned into a comment, which leaves
    // "__velmor" as the one line in force.
    p->IgnoreList().removeLast();
    p->IgnoreList()[1] = "# */__pycache__";
    EXPECT_EQ(Walk(p), QStringList({"a.py", "pkg/", "pkg/b.py", "pkg/b.pyc", "pkg/sub/",
                                    "pkg/sub/__pycache__/", "pkg/sub/__pycache__/c.pyc"}));
    p->IgnoreList().clear();
    EXPECT_NE(p->Items()->FindItemByFullPath(Root() + "/__velmor/project.ppr"), nullptr);
}

TEST_F(Project, LookupsUseExactCleanPathsWithoutTheDisk)
{
    MakeTree(Root(), {"a.py", "pkg/b.py"});
    TIDEProject* p = Open(Root());
    TProjectItems* items = p->Items();
    const TProjectItemNode* b = items->FindItemByFullPath(Root() + "/pkg/b.py");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->RelativePath(), "pkg/b.py");
    // The path is cleaned before the search, so "." and ".." segments lead to the very same node.
    EXPECT_EQ(items->FindItemByFullPath(Root() + "/pkg/../pkg/./b.py"), b);
    EXPECT_EQ(items->FindItemByRelativePath("pkg/b.py"), b);
    // A folder is found without its trailing slash, though its relative path carries one.
    EXPECT_EQ(items->FindItemByFullPath(Root() + "/pkg")->RelativePath(), "pkg/");
    // Null is the answer for a path in the wrong case, for an empty path and for the root itself,
    // which is reached through TopNode instead.
    EXPECT_EQ(items->FindItemByFullPath(Root() + "/PKG/B.PY"), nullptr);
    EXPECT_EQ(items->FindItemByFullPath(""), nullptr);
    EXPECT_EQ(items->FindItemByFullPath(Root()), nullptr);
    // Gone from the disk, it is still found until the next scan.
    QFile::remove(Root() + "/a.py");
    EXPECT_NE(items->FindItemByFullPath(Root() + "/a.py"), nullptr);

    // "a.py" was deleted just above, so this also shows that the path is worked out from the root
    // as text, without asking for the file. A path outside the root comes back with "..".
    EXPECT_EQ(p->ExpandFileName("pkg/../a.py"), Root() + "/a.py");
    EXPECT_EQ(p->RelativePath(Root() + "/pkg/b.py"), "pkg/b.py");
    EXPECT_EQ(p->RelativePath(dir.filePath("other/c.py")), "../other/c.py");
    EXPECT_EQ(p->Name(), "proj");
    EXPECT_EQ(p->MetaPath(), Root() + "/__velmor");
    EXPECT_EQ(p->ResourcePath(), Root() + "/__velmor/project.ppr");
}

TEST_F(Project, ThePathGivenDecidesTheRoot)
{
    // The upper-case names show that the project's folder and file are recognised in any case. For
    // "meta/PROJECT.PPR" the root is the parent of the folder that holds the file, whatever that
    // folder is called.
    MakeTree(Root(), {"a.py", "__VELMOR/", "meta/PROJECT.PPR"});
    const struct
    {
        QString Given;
        QString Root;
        QString Error;
    } cases[] = {
        {Root(), Root() + "/", ""},
        {Root() + "/__VELMOR", Root() + "/", ""},
        {Root() + "/meta/PROJECT.PPR", Root() + "/", ""},
        {Root() + "/a.py", "",
         "Given path \"" + Root() + "/a.py\" is not a project, indeed just a mere file!"},
        {Root() + "/gone", "", "Given path \"" + Root() + "/gone\" does not exist!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.Given));
        // The log is made before the project so that it catches the load event. The project is a
        // local object, loaded directly and not through the service.
        TProjectEventLog events;
        TIDEProject project;
        if (c.Error.isEmpty()) {
            project.LoadFromPath(c.Given);
            EXPECT_EQ(project.RootPath(), c.Root);
            EXPECT_EQ(events.Log, QStringList({"peProjectLoaded proj"}));
            EXPECT_FALSE(project.ProjectState().testFlag(psLoading));
        } else {
            try {
                project.LoadFromPath(c.Given);
                // Reached when LoadFromPath doesn't throw; without it a missing error would pass
                // unnoticed.
                ADD_FAILURE() << "no error";
            } catch (const EProjectError& e) {
                EXPECT_EQ(e.Message(), c.Error);
            }
            // A refused path sends no event and leaves the project without items, so nothing of a
            // half-done load remains.
            EXPECT_TRUE(events.Log.isEmpty());
            EXPECT_EQ(project.Items(), nullptr);
        }
        // The quick check must agree with the load: true for the paths that load and false for
        // those that throw.
        EXPECT_EQ(TProjectService::PathPointsAProject(c.Given), c.Error.isEmpty());
    }
}

TEST_F(Project, ObserversOfTheLoadSeeItLoading)
{
    MakeTree(Root(), {"a.py"});
    TProjectEventLog events;
    bool loading = false;
    // The state is read inside the event, since psLoading is cleared by the time Open returns. By
    // then the project must also be the service's active one, so observers can look it up there.
    // If the event never came, the flag would stay false and the test would fail.
    events.Answer = [&](TIDEProject* p, TProjectEventType e) {
        if (e == peProjectLoaded)
            loading = p->ProjectState().testFlag(psLoading) && p == ProjectService->ActiveProject();
    };
    Open(Root());
    EXPECT_TRUE(loading);
    EXPECT_FALSE(ProjectService->ActiveProject()->ProjectState().testFlag(psLoading));
}

TEST_F(Project, SymbolicLinkLoopsAndUnreadableFoldersNeitherHangNorStopTheLoad)
{
    MakeTree(Root(), {"a.py", "pkg/b.py", "closed/secret.py"});
    ASSERT_EQ(::symlink(qPrintable(Root()), qPrintable(Root() + "/pkg/up")), 0);
    ASSERT_EQ(::symlink(qPrintable(Root() + "/loop"), qPrintable(Root() + "/loop")), 0);
    QFile(Root() + "/closed").setPermissions(QFileDevice::Permissions());
    TIDEProject* p = Open(Root());
    // The permissions return after the scan. The walk shows what the scan found, so
    // "closed/secret.py" stays missing although the folder can be read again.
    QFile(Root() + "/closed")
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_NE(p, nullptr);
    const QStringList walk = Walk(p);
    // The link back up is left out; the self link is no folder, so it is a file.
    EXPECT_TRUE(walk.contains("loop"));
    EXPECT_TRUE(walk.contains("pkg/b.py"));
    EXPECT_FALSE(walk.contains("pkg/up/"));
    EXPECT_TRUE(walk.contains("closed/"));
    // Root reads the folder in spite of its permissions, so these two checks hold for ordinary
    // users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(walk.contains("closed/secret.py"));
        EXPECT_TRUE(OutputText().contains("Cannot read folder \"" + Root() + "/closed/\""))
            << qPrintable(OutputText());
    }
}

TEST_F(Project, RemovingAnItemDeletesItAndTakesItsNodeOut)
{
    MakeTree(Root(), {"a.py", "pkg/b.py"});
    TIDEProject* p = Open(Root());
    TProjectItemNode* top = p->Items()->TopNode();
    p->RemoveItems(top->ChildByName("a.py"), true);
    EXPECT_FALSE(QFile::exists(Root() + "/a.py"));
    EXPECT_EQ(top->ChildByName("a.py"), nullptr);
    // The folder goes together with the file in it, both on disk and in the tree.
    p->RemoveItems(top->ChildByName("pkg"), false);
    EXPECT_FALSE(QFile::exists(Root() + "/pkg"));
    EXPECT_EQ(top->ChildByName("pkg"), nullptr);
    // Gone already: the failure is written and the node goes all the same.
    TProjectItemNode* ghost = TProjectItemNode::CreateFile(top, Root() + "/ghost.py");
    p->RemoveItems(ghost, true);
    EXPECT_EQ(top->ChildByName("ghost.py"), nullptr);
    EXPECT_TRUE(OutputText().contains("Something went wrong during file deletion! Details: "));
}

TEST(ProjectWildcard, MatchesTheWholeSubject)
{
    // "*" matches across "/", and "?" stands for exactly one character. An empty subject doesn't
    // match, even against "*". Brackets are plain characters, not a set. The backslash is plain
    // here as well; reading it as a slash belongs to the ignore list.
    const struct
    {
        const char* Pattern;
        const char* Subject;
        bool Match;
    } cases[] = {
        {"*", "a/b", true},
        {"*", "", false},
        {"", "", false},
        {"*.py", "a.py", true},
        {"*.py", "d/a.py", true},
        {"*.py", "a.pyc", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"[a].py", "[a].py", true},
        {"[a].py", "a.py", false},
        {"*/__pycache__", "p/q/__pycache__", true},
        {"__pycache__", "p/__pycache__", false},
        {"**a", "bba", true},
        {"a\\b", "a\\b", true},
    };
    // The checks aren't fatal, so one run goes through the whole table, and a failure prints its
    // pattern and subject.
    for (const auto& c : cases)
        EXPECT_EQ(ProjectWildcardMatch(QString(c.Pattern), QString(c.Subject)), c.Match)
            << c.Pattern << " ~ " << c.Subject;
}
