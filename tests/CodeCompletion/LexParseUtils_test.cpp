/*
 * Checks how a dotted Python name is turned into a file or package folder, using real folder
 * trees. Each test creates empty files with Touch, calls ResolveFileName with a name and a current
 * folder, and reads Result, which the next call replaces. The parts of the name that matched no
 * file come back in Remaining. The resolver keeps its search paths between calls, so tests set
 * them before resolving.
 */
#include "CodeCompletion/LexParseUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ModuleNameResolverTest : public ::testing::Test
{
protected:
    void Touch(const QString& relative)
    {
        // The files stay empty, since resolving depends on names and places and not on content.
        const QString path = dir.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString Path(const QString& relative) const { return dir.path() + "/" + relative; }

    QTemporaryDir dir;
    TModuleNameResolver resolver;
};

TEST_F(ModuleNameResolverTest, FindsTheLongestPrefixAsPackageOrModule)
{
    Touch("cur/pkg/__init__.py");
    Touch("cur/pkg/mod.py");
    Touch("cur/pkg/gui.pyw");
    Touch("cur/both/__init__.py");
    Touch("cur/both.py");
    Touch("cur/plain/x.py"); // a folder without __init__.py is no package
    Touch("cur/plain.py");
    Touch("cur/dual.py");
    Touch("cur/dual.pyw");

    // A package result ends in a slash, a module result in the file name. For
    // "pkg.mod.Klass.method" two parts match and "Klass.method" remains. A package wins over a
    // module of the same name, and .py over .pyw.
    const struct
    {
        const char* name;
        bool isModule;
        const char* found;
        const char* remaining;
    } cases[] = {
        {"pkg.mod", true, "cur/pkg/mod.py", ""},
        {"pkg.mod.Klass.method", true, "cur/pkg/mod.py", "Klass.method"},
        {"pkg", false, "cur/pkg/", ""},
        {"pkg.missing", false, "cur/pkg/", "missing"},
        {"pkg.gui", true, "cur/pkg/gui.pyw", ""},
        {"both", false, "cur/both/", ""},
        {"plain", true, "cur/plain.py", ""},
        {"dual", true, "cur/dual.py", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resolver.ResolveFileName(c.name, Path("cur"));
        EXPECT_FALSE(resolver.Result().Failed);
        EXPECT_EQ(resolver.Result().IsModule, c.isModule);
        EXPECT_EQ(resolver.Result().FoundFile, Path(c.found));
        EXPECT_EQ(resolver.Result().Remaining, QString(c.remaining));
    }
}

TEST_F(ModuleNameResolverTest, WalksTheSearchPathFolderByFolder)
{
    Touch("one/other.py");
    Touch("two/a.py"); // short prefix in an earlier folder
    Touch("three/a/__init__.py");
    Touch("three/a/b.py"); // longer match in a later folder
    resolver.SetSearchPaths({Path("one"), Path("two"), Path("three")});

    // The first folder with any match wins: "a" in two ends the search, although three has all of
    // "a.b". The current folder given here does not exist and adds nothing.
    resolver.ResolveFileName("a.b", Path("empty"));
    EXPECT_EQ(resolver.Result().FoundFile, Path("two/a.py"));
    EXPECT_EQ(resolver.Result().Remaining, "b");

    resolver.SetSearchPaths({Path("one"), Path("three")});
    resolver.ResolveFileName("a.b", Path("empty"));
    EXPECT_EQ(resolver.Result().FoundFile, Path("three/a/b.py"));
}

TEST_F(ModuleNameResolverTest, UsesTheCurrentFolderForOneCallOnly)
{
    Touch("first/only.py");
    resolver.ResolveFileName("only", Path("first"));
    EXPECT_FALSE(resolver.Result().Failed);
    // If the first call had added its folder to the search paths, this one would still find
    // only.py.
    resolver.ResolveFileName("only", Path("second"));
    EXPECT_TRUE(resolver.Result().Failed);
    EXPECT_TRUE(resolver.SearchPaths().isEmpty());
}

TEST_F(ModuleNameResolverTest, ReportsFailureWithTheTail)
{
    Touch("cur/__init__.py");
    Touch("cur/x.py");
    const struct
    {
        const char* name;
        const char* curDir;
        const char* remaining;
    } cases[] = {
        {"nothing.here", "cur", "here"},
        {"nothing", "cur", ""},
        // No parts: never the folder's own __init__.py.
        {"", "cur", ""},
        {"..", "cur", ""},
        // A part with a separator could reach outside the folder.
        {"cur/x", "", ""},
        {"../cur/x", "cur", ""},
    };
    // The parent of cur is searched as well, so joining "cur/x" to it unchecked would hit the
    // existing cur/x.py.
    resolver.SetSearchPaths({dir.path()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty entry has to become an empty string, because Path("") would name the temporary
        // folder itself.
        resolver.ResolveFileName(c.name, c.curDir[0] ? Path(c.curDir) : QString());
        EXPECT_TRUE(resolver.Result().Failed);
        EXPECT_FALSE(resolver.Result().IsModule);
        EXPECT_TRUE(resolver.Result().FoundFile.isEmpty());
        EXPECT_EQ(resolver.Result().Remaining, QString(c.remaining));
    }
}

} // namespace
