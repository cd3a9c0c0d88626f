// The environment service with real interpreters, real files and the real service registry.
#include "Platform/Exception.h"
#include "Platform/uCommandLine.h"
#include "Platform/uJson.h"
#include "Services/uAppOptions.h"
#include "Services/uServiceManager.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Utils/uCommonUIFunctions.h"
#include "support/CoreTestSupport.h"
#include "support/PythonTestSupport.h"
#include "uStartup.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// The interpreter's own module search path, without the folder of what it runs.
QStringList ModuleSearchPath(const QString& python)
{
    // With -c the first entry of sys.path is an empty string for the current folder; the slice
    // leaves it out. The doubled backslash makes Python see \n, and SkipEmptyParts drops the empty
    // piece after the last line end.
    return RunForOutput(python, {"-c", "import sys; print('\\n'.join(sys.path[1:]))"})
        .split('\n', Qt::SkipEmptyParts);
}

// Makes missing parent folders too. The default permissions have no execute bit, which the
// detection tests use for files that look like interpreters but cannot run.
void WriteFile(const QString& name, const QByteArray& content,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write(content);
    f.close();
    // Set explicitly after the file is closed, so that the result does not depend on the umask of
    // the process.
    f.setPermissions(permissions);
}

const QFile::Permissions Executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The first line names /bin/sh by its full path, so the script also runs in tests that point PATH
// at a folder of their own.
void WriteScript(const QString& name, const QByteArray& body)
{
    WriteFile(name, "#!/bin/sh\n" + body + "\n", Executable);
}

// The target comes first, as in QFile::link. It need not exist: one detection test makes a
// dangling link on purpose.
void Link(const QString& target, const QString& name)
{
    QDir().mkpath(QFileInfo(name).path());
    ASSERT_TRUE(QFile::link(target, name)) << name.toStdString();
}

// Sets an environment variable for one scope.
class TScopedEnv
{
public:
    // The old value is read while the members are initialized, before the body changes it. The
    // name is kept as a bare pointer and must outlive the object; the tests pass string literals.
    TScopedEnv(const char* name, const QString& value) : fName(name), fOld(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~TScopedEnv() { qputenv(fName, fOld); }

private:
    const char* fName;
    QByteArray fOld;
};

// The program folder of the installed program, where the helper scripts are.
class TScopedHelperFolder
{
public:
    // AppPaths is global, so the old folder is put back at the end of the scope. The trailing
    // slash is needed because file names are appended directly to HelperFolder.
    TScopedHelperFolder() : fOld(AppPaths.HelperFolder)
    {
        AppPaths.HelperFolder = VELMOR_BUILD_ROOT "/bin/";
    }
    ~TScopedHelperFolder() { AppPaths.HelperFolder = fOld; }

private:
    QString fOld;
};

// Keeps the order of the collection, so an index found in this list can be used with Items() of
// the same collection.
QStringList ExecutablePaths(const TPythonEnvironmentCollection& collection)
{
    QStringList result;
    collection.Each([&result](TPythonEnvironment* e) { result << e->ExecutablePath; });
    return result;
}

QStringList Names(const TPythonEnvironmentCollection& collection)
{
    QStringList result;
    collection.Each([&result](TPythonEnvironment* e) { result << e->DisplayName(); });
    return result;
}

// Records what every notification saw as the current environment.
class TObserverLog : public TCustom_ProfilesObserver
{
public:
    // Stores the name and not the pointer, so the log stays readable after an environment is
    // deleted. OnUpdate runs after the entry is made; it is tested first because calling an empty
    // std::function throws.
    void ProfilesUpdated() override
    {
        TPythonEnvironment* current = PythonEnvironmentService->CurrentEnvironment();
        Seen << (current ? current->DisplayName() : QString("<none>"));
        if (OnUpdate)
            OnUpdate();
    }
    QStringList Seen;
    std::function<void()> OnUpdate;
};

// Each test gets a settings home and a temporary folder of its own, with the services started on
// top of them.
class EnvironmentsTest : public ::testing::Test
{
protected:
    // Members are constructed before this body runs, so the test home is in place when the
    // services start.
    EnvironmentsTest() { RunUnitStartup(); }

    // Reads the global pointer anew at each call. That matters in tests that free the service
    // manager and start again, after which an older reference would dangle.
    TPythonEnvironmentService& Service() { return *PythonEnvironmentService; }
    // The environment goes into the service's own collection. With no command given, its
    // ExecutablePath is empty.
    TPythonEnvironment* AddEnvironment(const QString& name, const QString& command = QString())
    {
        TPythonEnvironment* e = Service().Add();
        e->SetDisplayName(name);
        e->ExecutablePath = command;
        return e;
    }
    QString EnvironmentsFile() const { return home.SettingsFolder() + "environments.json"; }

    TCoreTestHome home;
    QTemporaryDir dir;
};

} // namespace

// ---- Detection --------------------------------------------------------------------------------

TEST_F(EnvironmentsTest, DetectionTakesEachInterpreterOnceWhateverLinksPointAtIt)
{
    // Four links with different names in three folders lead to the machine's interpreter, and it
    // must be listed once. What counts is the file a link ends at, not the name of the link.
    ASSERT_FALSE(MachinePython().isEmpty());
    const QString root = dir.path();
    Link(MachinePython(), root + "/bin1/python3");
    Link(MachinePython(), root + "/bin1/python3.11");
    // Named like a version 3.99 but the same file as the others, so it must not show up as an
    // interpreter of its own.
    Link(MachinePython(), root + "/bin2/python3.99");
    Link(MachinePython(), root + "/home/.pyenv/versions/3.99.1/bin/python3");
    const QString pyenvOwn = root + "/home/.pyenv/versions/3.99.1/bin/python3.99";
    // The one real file among the test folders. It prints nothing, so the version 3.99 expected
    // below has to come from its file name.
    WriteScript(pyenvOwn, "exit 0");
    // Names that are not interpreters, and candidates that cannot run.
    Link(MachinePython(), root + "/bin1/python3-config");
    // Four kinds of false candidates start here: a version that is no number, a link to nowhere, a
    // file without the execute bit, and a folder named like an interpreter.
    Link(MachinePython(), root + "/bin1/python3.x");
    Link(root + "/nowhere", root + "/bin1/python3.6");
    WriteFile(root + "/bin1/python3.7", "not a program");
    QDir().mkpath(root + "/bin2/python3.8");
    // A folder named twice in PATH, once through a link (as /bin on a merged /usr).
    ASSERT_TRUE(QFile::link(root + "/bin2", root + "/bin2link"));
    // PATH also holds a relative entry, and the folder bin2 twice, once through its link.
    TScopedEnv path("PATH", root + "/bin1:relative/bin:" + root + "/bin2link:" + root + "/bin2");
    TScopedEnv homeFolder("HOME", root + "/home");
    // pyenv's folder is the home's when PYENV_ROOT does not name one.
    TScopedEnv pyenvRoot("PYENV_ROOT", "");
    // Without this, IronPython folders installed on the machine could add entries.
    Service().IronPythonRoots.clear();

    TPythonEnvironmentCollection found;
    Service().AutoDetect(&found);
    // QuoteArgument is used here as well because the path of the machine's interpreter may need
    // quotes; -u is appended outside them.
    const QString command = QuoteArgument(MachinePython()) + " -u";
    const QStringList commands = ExecutablePaths(found);
    EXPECT_EQ(commands.count(command), 1) << commands.join(", ").toStdString();
    // Whatever else is installed, no interpreter file twice, and from the test folders only the
    // one interpreter file of its own.
    for (const QString& c : commands) {
        // Interpreters installed elsewhere may appear as well, so the whole list cannot be
        // compared. Instead no command may occur twice, and one from the test folders must be the
        // pyenv file.
        EXPECT_EQ(commands.count(c), 1) << c.toStdString();
        EXPECT_TRUE(!c.contains(root) || c == pyenvOwn + " -u") << c.toStdString();
    }
    const int own = commands.indexOf(pyenvOwn + " -u");
    // Fatal, because the index is used for Items() right below.
    ASSERT_GE(own, 0);
    EXPECT_EQ(found.Items(own)->DisplayName(), "Python 3.99");
    EXPECT_EQ(found.Items(own)->HelpPath, "https://docs.python.org/3.99/");
    TPythonEnvironment* machine = found.Items(commands.indexOf(command));
    EXPECT_EQ(machine->DisplayName(), "Python " + PythonVersionOf(MachinePython()));
    EXPECT_EQ(machine->PythonShell, "x-terminal-emulator -e " + QuoteArgument(MachinePython()));
    EXPECT_TRUE(machine->HelpPath.contains(PythonVersionOf(MachinePython())));
    EXPECT_TRUE(machine->Paths().isEmpty());
    EXPECT_EQ(machine->DebuggerType, dtNone);

    // Detection run again adds nothing new.
    Service().AutoDetect(&found);
    // Joining compares the order too, so the second run may neither add nor move an entry.
    EXPECT_EQ(ExecutablePaths(found).join(", "), commands.join(", "));
}

// Each shim here sleeps five seconds and exits with 127. Detection therefore has to work out what
// a shim would run from the pyenv folders instead of from its answer.
TEST_F(EnvironmentsTest, PyenvShimsCountAsTheInterpretersTheyRunAndUninstalledOnesAreSkipped)
{
    ASSERT_FALSE(MachinePython().isEmpty());
    const QString root = dir.path() + "/pyenv";
    // Shims are slow scripts that fail for versions that are not installed.
    for (const char* name : {"python3", "python3.12", "python3.99"})
        WriteScript(root + "/shims/" + name, "sleep 5; exit 127");
    // The selected version holds two interpreters: python3, which leads to the machine's own file,
    // and python3.99, a file of its own. Each is to be listed once.
    Link(MachinePython(), root + "/versions/3.99.1/bin/python3");
    const QString own = root + "/versions/3.99.1/bin/python3.99";
    WriteScript(own, "exit 0");
    WriteScript(root + "/versions/3.98.0/bin/python3.98", "exit 0");
    // Selects 3.99.1. PYENV_VERSION is emptied below so that a selection in the tester's
    // environment does not take its place.
    WriteFile(root + "/version", "3.99.1\n");
    TScopedEnv path("PATH", root + "/shims");
    TScopedEnv pyenv("PYENV_ROOT", root);
    TScopedEnv selected("PYENV_VERSION", "");
    TScopedEnv homeFolder("HOME", dir.path() + "/home");
    Service().IronPythonRoots.clear();

    TPythonEnvironmentCollection found;
    Service().AutoDetect(&found);
    const QStringList commands = ExecutablePaths(found);
    // Whatever a shim stands for, its own path must not end up as a command.
    for (const QString& c : commands)
        EXPECT_FALSE(c.contains("/shims/")) << c.toStdString();
    // The shim python3 runs the machine's interpreter through the selected version's link.
    EXPECT_EQ(commands.count(QuoteArgument(MachinePython()) + " -u"), 1)
        << commands.join(", ").toStdString();
    EXPECT_EQ(commands.count(own + " -u"), 1) << commands.join(", ").toStdString();
    // python3.99 can be reached through its shim and through the versions folder, and must still
    // give one entry.
    EXPECT_EQ(Names(found).count("Python 3.99"), 1) << Names(found).join(", ").toStdString();
    // The unselected installed version is still found in the versions folder.
    EXPECT_EQ(commands.count(root + "/versions/3.98.0/bin/python3.98 -u"), 1);
    // The shim of version 3.12, which no selected version has, adds nothing.
    EXPECT_FALSE(Names(found).contains("Python 3.12"));
}

// Only .venv has both a pyvenv.cfg and an interpreter. The folder venv lacks the first and env the
// second, so neither is listed.
TEST_F(EnvironmentsTest, AProjectsVirtualEnvironmentsAreFoundWithTheirOwnInterpreterPath)
{
    ASSERT_FALSE(MachinePython().isEmpty());
    const QString project = dir.path() + "/proj";
    // A real environment, one without its configuration, one without an interpreter.
    WriteFile(project + "/.venv/pyvenv.cfg",
              ("home = " + QFileInfo(MachinePython()).path() + "\nversion = 3.99.4\n").toUtf8());
    Link(MachinePython(), project + "/.venv/bin/python3");
    Link(MachinePython(), project + "/venv/bin/python3");
    WriteFile(project + "/env/pyvenv.cfg", "version = 3.98.0\n");

    TPythonEnvironmentCollection found;
    // The second pass runs on the same collection and must find the environment already there.
    for (int pass = 0; pass < 2; ++pass)
        Service().DetectVirtualEnvironments(found, project);
    ASSERT_EQ(found.Count(), 1);
    // The version 3.99.4 of pyvenv.cfg is cut to 3.99, and the project folder with the
    // environment's folder follows in parentheses.
    EXPECT_EQ(found.Items(0)->DisplayName(), "Python 3.99 (proj/.venv)");
    // Here the link is kept and not followed to its target. Python finds pyvenv.cfg from the path
    // it was started by; started by the real file it would run as the machine's interpreter.
    EXPECT_EQ(found.Items(0)->ExecutablePath, project + "/.venv/bin/python3 -u");
    // It runs, and runs as the environment.
    QProcess python;
    python.start(project + "/.venv/bin/python3", {"-c", "import sys; print(sys.prefix)"});
    ASSERT_TRUE(python.waitForFinished(30000));
    // sys.prefix names the environment's folder only if Python recognized the environment, so this
    // proves that the kept path works.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), project + "/.venv");
}

// The same command line has to serve twice: with quotes around the program in the stored text, and
// split correctly again when FetchSysPath runs it.
TEST_F(EnvironmentsTest, AnInterpreterInAFolderWithBlanksIsQuotedAndRuns)
{
    TScopedHelperFolder helperFolder;
    const QString folder = dir.path() + "/with blank";
    // A wrapper and not a link, since a link would be followed to the machine's file and lose the
    // blank. The quoted "$@" hands the arguments on unchanged.
    WriteScript(folder + "/python3", "exec '" + MachinePython().toUtf8() + "' \"$@\"");
    TScopedEnv path("PATH", folder);
    Service().IronPythonRoots.clear();

    TPythonEnvironmentCollection found;
    Service().AutoDetect(&found);
    const int index = ExecutablePaths(found).indexOf("\"" + folder + "/python3\" -u");
    ASSERT_GE(index, 0) << ExecutablePaths(found).join(", ").toStdString();
    TPythonEnvironment* e = found.Items(index);
    // The file name carries no minor version.
    EXPECT_EQ(e->DisplayName(), "Python 3");
    // The local documentation wins where it is installed, so the expected value depends on the
    // machine.
    EXPECT_EQ(e->HelpPath, QFileInfo::exists("/usr/share/doc/python3/html/index.html")
                               ? "/usr/share/doc/python3/html/index.html"
                               : "https://docs.python.org/3/");
    e->FetchSysPath();
    // The wrapper ends in the machine's interpreter, so both must report the same path.
    EXPECT_EQ(e->Paths(), ModuleSearchPath(MachinePython()));
}

// The folder name must begin with "ironpython" in either case and the folder must hold an
// executable ipy. The other entries each miss one condition: no execute bit, another name, no ipy,
// or a file where a folder should be.
TEST_F(EnvironmentsTest, IronPythonFoldersWithAnIpyProgramAreFound)
{
    const QString opt = dir.path() + "/opt";
    WriteScript(opt + "/IronPython 2.6/ipy", "exit 0");
    WriteScript(opt + "/ironpython-3.4/ipy", "exit 0");
    WriteFile(opt + "/ironpython-noexec/ipy", "");
    WriteScript(opt + "/Jython/ipy", "exit 0");
    QDir().mkpath(opt + "/IronPythonEmpty");
    WriteFile(opt + "/ironpython-file", "");
    // The first root does not exist and has to be passed over without stopping the search. Roots
    // end in a slash.
    Service().IronPythonRoots = {dir.path() + "/missing/", opt + "/"};

    TPythonEnvironmentCollection found;
    Service().DetectIronPython(found);
    // The display name is the folder name as written on disk, not a version read from the program.
    ASSERT_EQ(Names(found), QStringList({"IronPython 2.6", "ironpython-3.4"}));
    EXPECT_EQ(found.Items(0)->ExecutablePath, "\"" + opt + "/IronPython 2.6/ipy\" -u");
    EXPECT_EQ(found.Items(0)->PythonShell, "\"" + opt + "/IronPython 2.6/ipy\"");
    EXPECT_EQ(found.Items(1)->ExecutablePath, opt + "/ironpython-3.4/ipy -u");
    EXPECT_EQ(found.Items(1)->HelpPath, "https://ironpython.net/documentation/");
    Service().DetectIronPython(found);
    // A second run finds both entries present and adds neither.
    EXPECT_EQ(found.Count(), 2);
}

// The name is compared without regard to case, the command exactly. "python 3.11" with the same
// command is dropped; "Python 3.11" without " -u" stays. "Twice" with "/b" stays, although the
// second "Twice" has that command, because the first one has "/a".
TEST_F(EnvironmentsTest, AddUniqueDropsOnlyARepeatOfTheFirstOfItsName)
{
    const struct
    {
        const char* name;
        const char* command;
        bool kept;
    } cases[] = {
        {"python 3.11", "/usr/bin/python3.11 -u", false},
        {"Python 3.11", "/usr/bin/python3.11", true},
        {"Python 3.12", "/usr/bin/python3.11 -u", true},
        // Only the first "Twice" is compared.
        {"Twice", "/b", true},
        {"Twice", "/a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + c.command);
        TPythonEnvironmentCollection collection;
        // Built anew for each case, so that entries at indexes 0 to 2 are the same each time.
        for (const auto& [name, command] : {std::pair{"Python 3.11", "/usr/bin/python3.11 -u"},
                                            std::pair{"Twice", "/a"}, std::pair{"Twice", "/b"}}) {
            TPythonEnvironment* e = collection.Add();
            e->SetDisplayName(name);
            e->ExecutablePath = command;
        }
        TPythonEnvironment* added = collection.Add();
        added->SetDisplayName(c.name);
        added->ExecutablePath = c.command;
        // 3 is the index of the entry just added. If it repeats an earlier one it is removed,
        // which leaves 3 entries instead of 4.
        TPythonEnvironmentService::AddUnique(collection, 3);
        EXPECT_EQ(collection.Count(), c.kept ? 4 : 3);
    }
}

// ---- The module search path -------------------------------------------------------------------

TEST_F(EnvironmentsTest, FetchSysPathReadsTheModulePathOfAVirtualEnvironment)
{
    // FetchSysPath runs a helper script from this folder, so it has to point at the built
    // program's folder.
    TScopedHelperFolder helperFolder;
    const QString venv = dir.path() + "/venv";
    QProcess make;
    // --without-pip makes the environment quicker to create and does without the ensurepip module,
    // which some systems package separately.
    make.start(MachinePython(), {"-m", "venv", "--without-pip", venv});
    ASSERT_TRUE(make.waitForFinished(120000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    TPythonEnvironment* e = AddEnvironment("venv", QuoteArgument(venv + "/bin/python") + " -u");
    e->FetchSysPath();
    const QStringList expected = ModuleSearchPath(venv + "/bin/python");
    EXPECT_EQ(e->Paths(), expected);
    const QString sitePackages =
        venv + "/lib/python" + PythonVersionOf(MachinePython()) + "/site-packages";
    // Checked on its own, because the site-packages folder is what sets the environment's path
    // apart from the machine's.
    EXPECT_TRUE(e->Paths().contains(sitePackages)) << e->Paths().join(", ").toStdString();
    // Python puts the folder of the script it runs at the front of sys.path. That is the helper's
    // folder here, and it must not be kept as part of the environment.
    EXPECT_FALSE(e->Paths().contains(QString(VELMOR_BUILD_ROOT "/bin")));
    // No override cursor may be left behind once the call has returned.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Paths that are already filled must stop the call before a process starts, which the missing
// marker file proves. Where the interpreter is absent or fails, the path just stays empty and no
// exception reaches the caller.
TEST_F(EnvironmentsTest, FetchSysPathFailsSilentlyAndRunsNothingForAFilledPath)
{
    TScopedHelperFolder helperFolder;
    const QString marker = dir.path() + "/ran";
    // Single quotes for the shell, in case the path of the interpreter contains blanks.
    const QByteArray python = "'" + MachinePython().toUtf8() + "'";
    // Writes the arguments, joined by blanks, to the marker file. A script that starts with this
    // leaves a trace of having been run.
    const QByteArray record = "echo \"$*\" > '" + marker.toUtf8() + "'; ";
    const struct
    {
        const char* name;
        // In the second case the script begins with cat, which ends only at the end of its input.
        // An interpreter started with an input left open would hang there.
        QByteArray script; // the interpreter; empty: the command line below as it is
        QString commandLine;
        QStringList paths;
        bool filled;
    } cases[] = {
        {"a filled path is kept", record + "exec " + python + " \"$@\"", "", {"/kept"}, true},
        {"the interpreter reads its input first",
         "cat > /dev/null; exec " + python + " \"$@\"",
         "",
         {},
         true},
        {"no such interpreter", "", dir.path() + "/missing -u", {}, false},
        {"no command line", "", "", {}, false},
        // Last: what it records is looked at below.
        {"the interpreter fails", record + "exit 3", "", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case, so a marker found afterwards belongs to the case that just
        // ran.
        QFile::remove(marker);
        // Blanks become underscores, so the command line needs no quotes.
        const QString program = dir.path() + "/" + QString(c.name).replace(' ', '_');
        if (!c.script.isEmpty())
            WriteScript(program, c.script);
        TPythonEnvironment* e =
            AddEnvironment(c.name, c.script.isEmpty() ? c.commandLine : program + " -u");
        e->Paths() = c.paths;
        e->FetchSysPath();
        EXPECT_EQ(e->Paths().isEmpty(), !c.filled);
        if (!c.paths.isEmpty()) {
            EXPECT_EQ(e->Paths(), c.paths);
            EXPECT_FALSE(QFileInfo::exists(marker));
        }
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    // The output file was in a private folder, and both are gone.
    QFile f(marker);
    // Left by the last case, whose script records its arguments and then exits with 3. A new case
    // that writes or removes the marker must go before it.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList arguments = SplitCommandLine(QString::fromUtf8(f.readAll()).trimmed());
    // The three are -u, the helper script and the output file. They can be split again because
    // none of the paths has a blank in it; "$*" keeps no quotes.
    ASSERT_EQ(arguments.size(), 3);
    EXPECT_EQ(arguments[1], VELMOR_BUILD_ROOT "/bin/dumpsyspath.py");
    const QFileInfo output(arguments[2]);
    EXPECT_EQ(output.fileName(), "syspath.txt");
    // The file must lie in a folder of its own below the temporary one, not directly in it, where
    // its fixed name could meet that of another run.
    EXPECT_NE(QDir::cleanPath(output.path()), QDir::cleanPath(QDir::tempPath()));
    // The interpreter failed in this case, so this also shows that the clean-up does not depend on
    // success.
    EXPECT_FALSE(output.exists());
    EXPECT_FALSE(QFileInfo::exists(output.path()));
}

// ---- The file -----------------------------------------------------------------------------------

TEST_F(EnvironmentsTest, SavedEnvironmentsAreEscapedAndReadBack)
{
    // The values are chosen for the writer's escapes: a letter outside ASCII, slashes, double
    // quotes and a backslash, and a path with a blank in it.
    TPythonEnvironment* first = AddEnvironment("Pythön 3 / dev", "/opt/py/bin/python3 -u");
    first->PythonShell = "x-terminal-emulator -e /opt/py/bin/python3";
    first->PythonShell2 = "shell \"two\"";
    first->PythonShell3 = "back\\slash";
    first->HelpPath = "https://docs.python.org/3/";
    first->DebuggerType = dtPython26;
    first->Paths() = QStringList{"/a/b", "/c d/é", "/e"};
    TPythonEnvironment* second = AddEnvironment("plain");
    Service().SetCurrentEnvironment(second);
    Service().SaveToDisk();

    const QByteArray text = home.ReadSettingsFile("environments.json");
    for (char ch : text)
        ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << "not pure ASCII";
    EXPECT_TRUE(text.contains("\"options.version\": \"1.0\""));
    EXPECT_TRUE(text.contains("\"current\": \"plain\""));
    EXPECT_TRUE(text.contains("\"DisplayName\": \"Pyth\\u00f6n 3 \\/ dev\""));
    // Paths are stored as one string in which each entry, the last included, ends with \r\n.
    // Slashes are escaped as \/, which JSON allows.
    EXPECT_TRUE(text.contains(
        "\"CodeCompletion Paths\": \"\\/a\\/b\\r\\n\\/c d\\/\\u00e9\\r\\n\\/e\\r\\n\""));
    EXPECT_TRUE(text.contains("\"PythonShell2\": \"shell \\\"two\\\"\""));
    // The enumeration is stored as its number; dtPython26 is 2.
    EXPECT_TRUE(text.contains("\"DebuggerType\": 2"));
    EXPECT_TRUE(text.contains("\n  \"environments\": ["));

    // A new set of services makes sure that the values below come from the file and not from
    // memory. The pointers first and second must not be used from here on.
    FreeServiceManager();
    RunUnitStartup();
    Service().LoadFromDisk();
    ASSERT_EQ(Service().Environments()->Count(), 2);
    TPythonEnvironment* read = Service().Environments()->Items(0);
    EXPECT_EQ(read->DisplayName(), "Pythön 3 / dev");
    EXPECT_EQ(read->ExecutablePath, "/opt/py/bin/python3 -u");
    EXPECT_EQ(read->PythonShell, "x-terminal-emulator -e /opt/py/bin/python3");
    EXPECT_EQ(read->PythonShell2, "shell \"two\"");
    EXPECT_EQ(read->PythonShell3, "back\\slash");
    EXPECT_EQ(read->HelpPath, "https://docs.python.org/3/");
    EXPECT_EQ(read->DebuggerType, dtPython26);
    EXPECT_EQ(read->Paths(), QStringList({"/a/b", "/c d/é", "/e"}));
    // The file holds just the name "plain", so loading has to find the environment by it; that is
    // the second one.
    EXPECT_EQ(Service().CurrentEnvironment(), Service().Environments()->Items(1));
}

// The member "current" is written as an empty string and not left out. On loading it matches no
// name, and the single environment is not chosen in its place.
TEST_F(EnvironmentsTest, WithoutACurrentEnvironmentTheFileSaysSoAndNoneBecomesCurrent)
{
    AddEnvironment("only");
    Service().SaveToDisk();
    // Strict mode on purpose: loading settings is lenient, so reading them back that way would not
    // show that proper JSON was written.
    const TJSONValue saved = TJSONValue::LoadFromFile(EnvironmentsFile(), TJSONMode::jmStrict);
    EXPECT_TRUE(saved.Member("current").IsString());
    EXPECT_EQ(saved.S("current"), "");
    FreeServiceManager();
    RunUnitStartup();
    Service().LoadFromDisk();
    EXPECT_EQ(Service().Environments()->Count(), 1);
    EXPECT_EQ(Service().CurrentEnvironment(), nullptr);
}

// The text has a comment, a name without quotes, strings in single quotes and trailing commas, and
// still loads. "SECOND" selects "Second", so the current name is matched without regard to case.
TEST_F(EnvironmentsTest, LoadingIsLenientAndAppends)
{
    home.WriteSettingsFile("environments.json", R"(// written by hand
{
  current: 'SECOND',
  "environments": [
    {"DisplayName": "first", "DebuggerType": 7,
     "CodeCompletion Paths": "/a\r/b\n/c\r\n\r\n/d"},
    {'DisplayName': 'Second', "ExecutableCmdLine": "python3 -u", "DebuggerType": 1,},
  ],
  "options.version": "0.5",
})");
    Service().LoadFromDisk();
    ASSERT_EQ(Names(*Service().Environments()), QStringList({"first", "Second"}));
    TPythonEnvironment* first = Service().Environments()->Items(0);
    // \r, \n and \r\n each end a line, and the blank line between /c and /d is kept as an empty
    // entry, which makes five in all.
    EXPECT_EQ(first->Paths(), QStringList({"/a", "/b", "/c", "", "/d"}));
    // 7 is no known debugger type, so it becomes dtNone and the rest of the environment is still
    // loaded.
    EXPECT_EQ(first->DebuggerType, dtNone);
    // Members missing in the file leave their fields empty.
    EXPECT_EQ(first->ExecutablePath, "");
    EXPECT_EQ(first->HelpPath, "");
    EXPECT_EQ(Service().Environments()->Items(1)->DebuggerType, dtPython25);
    EXPECT_EQ(Service().CurrentEnvironment(), Service().Environments()->Items(1));
    // Loading again appends another copy of each.
    Service().LoadFromDisk();
    EXPECT_EQ(Names(*Service().Environments()),
              QStringList({"first", "Second", "first", "Second"}));
}

// A first start without the file is a normal state: no load error, and loading does not create the
// file either.
TEST_F(EnvironmentsTest, AMissingFileGivesNoEnvironmentsAndNoMessage)
{
    AppOptions->LoadFromDisk();
    EXPECT_EQ(AppOptions->LoadErrors(), "");
    EXPECT_EQ(Service().Environments()->Count(), 0);
    EXPECT_EQ(Service().CurrentEnvironment(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(EnvironmentsFile()));
}

// Uses no fixture, because each case needs its own home with the bad file in place before the
// services start.
TEST(EnvironmentsFile, AMalformedFileIsReportedKeptAsideAndNeverOverwritten)
{
    const struct
    {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"not JSON", "environments = []"},
        {"empty", ""},
        {"cut short", "{\"current\": \"a\", \"environments\": [{\"DisplayName\": \"a\"}"},
        {"no array", "{\"current\": \"a\", \"environments\": {\"DisplayName\": \"a\"}}"},
        {"not an object", "[{\"DisplayName\": \"a\"}]"},
        {"an element that is no environment", "{\"environments\": [{\"DisplayName\": \"a\"}, 3]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCoreTestHome home;
        home.WriteSettingsFile("environments.json", c.content);
        RunUnitStartup();
        AppOptions->LoadFromDisk();
        const QString errors = AppOptions->LoadErrors();
        // The message names the service and the file on one line, hence the single \r\n, which is
        // at its end.
        EXPECT_TRUE(errors.startsWith("Error loading TPythonEnvironmentService service settings: "))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(home.SettingsFolder() + "environments.json"));
        EXPECT_EQ(errors.count("\r\n"), 1);
        EXPECT_TRUE(errors.endsWith("\r\n"));
        // Nothing is taken over in part: in the last case the first element is valid, and yet no
        // environment may remain.
        EXPECT_EQ(PythonEnvironmentService->Environments()->Count(), 0);
        EXPECT_EQ(PythonEnvironmentService->CurrentEnvironment(), nullptr);
        // Loading alone must not touch the file; it is moved aside only when a save needs its
        // name.
        EXPECT_EQ(home.ReadSettingsFile("environments.json"), c.content);

        // Something to save, so that the new file can be told from the old one.
        PythonEnvironmentService->Add()->SetDisplayName("new");
        ASSERT_TRUE(AppOptions->SaveToDisk()) << AppOptions->SaveErrors().toStdString();
        EXPECT_EQ(home.ReadSettingsFile("environments.json.unreadable"), c.content);
        const TJSONValue saved = TJSONValue::LoadFromFile(
            home.SettingsFolder() + "environments.json", TJSONMode::jmStrict);
        EXPECT_EQ(saved.A("environments").At(0).S("DisplayName"), "new");
        // Only the first save keeps it aside.
        ASSERT_TRUE(AppOptions->SaveToDisk());
        // By the second save the file on disk is the one just written, so it is replaced in the
        // normal way. A second copy would carry the suffix ".1".
        EXPECT_FALSE(QFileInfo::exists(home.SettingsFolder() + "environments.json.unreadable.1"));
    }
}

// A load error of another kind: the name exists but cannot be opened at all. It is reported with
// the same opening words as malformed content.
TEST(EnvironmentsFile, AFileThatCannotBeReadIsReportedAndNotWrittenOver)
{
    TCoreTestHome home;
    // A folder under the file's name: unreadable even for root.
    QDir().mkpath(home.SettingsFolder() + "environments.json");
    RunUnitStartup();
    AppOptions->LoadFromDisk();
    EXPECT_TRUE(AppOptions->LoadErrors().startsWith(
        "Error loading TPythonEnvironmentService service settings: "));
    EXPECT_TRUE(QFileInfo(home.SettingsFolder() + "environments.json").isDir());
}

// ---- The current environment and the observers ------------------------------------------------

TEST_F(EnvironmentsTest, WritingTheCurrentEnvironmentNotifiesOnlyForARealChange)
{
    // The steps run on one service and depend on each other. The last is a real change only
    // because the step before it made b current, and going to nil changes the value but tells
    // nobody.
    TObserverLog log;
    Service().RegisterObserver(&log);
    TPythonEnvironment* a = AddEnvironment("a");
    TPythonEnvironment* b = AddEnvironment("b");
    const struct
    {
        const char* step;
        TPythonEnvironment* value;
        bool inOptionDialog;
        QStringList seen;
    } steps[] = {
        {"another one", a, false, {"a"}},
        {"the same one", a, false, {}},
        {"nil", nullptr, false, {}},
        {"while the options page is open", b, true, {}},
        {"another one again", a, false, {"a"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        log.Seen.clear();
        // Set before the write, since the state decides whether observers are told. With the
        // options page open, b becomes current silently.
        Service().State =
            s.inOptionDialog ? TProfileManagerStates(pmsInOptionDialog) : TProfileManagerStates();
        Service().SetCurrentEnvironment(s.value);
        EXPECT_EQ(Service().CurrentEnvironment(), s.value);
        EXPECT_EQ(log.Seen, s.seen);
    }
    // The log is a local object and has to be taken off before it goes out of scope, or the
    // service would keep a dangling pointer.
    Service().UnRegisterObserver(&log);
}

// Observers hear nothing while settings are still being read. The one entry "b" shows both that
// there was a single notification and that the current environment was already set by then.
TEST_F(EnvironmentsTest, LoadingTellsTheObserversOnceWhenAllSettingsAreApplied)
{
    home.WriteSettingsFile(
        "environments.json",
        R"({"current": "b", "environments": [{"DisplayName": "a"}, {"DisplayName": "b"}]})");
    TObserverLog log;
    bool loading = false;
    // Takes down the loading state at the moment of the notification; after LoadFromDisk has
    // returned it would be too late to tell.
    log.OnUpdate = [&loading] { loading = AppOptions->IsInLoadingState(); };
    Service().RegisterObserver(&log);
    AppOptions->LoadFromDisk();
    EXPECT_EQ(log.Seen, QStringList({"b"}));
    EXPECT_FALSE(loading);
    Service().UnRegisterObserver(&log);
}

// The current environment is held independently of its index: deleting "a" moves "b" from 1 to 0
// and "b" stays current. Deleting "b" itself leaves none, and no other takes its place.
TEST_F(EnvironmentsTest, DeletingTheCurrentEnvironmentLeavesNoneAndTellsNobody)
{
    AddEnvironment("a");
    AddEnvironment("b");
    Service().SetCurrentEnvironment(Service().Environments()->Items(1));
    // Registered after the current environment was set, so anything in the log would come from the
    // deletions.
    TObserverLog log;
    Service().RegisterObserver(&log);
    Service().Delete(0);
    EXPECT_EQ(Service().CurrentEnvironment()->DisplayName(), "b");
    Service().Delete(0);
    EXPECT_EQ(Service().CurrentEnvironment(), nullptr);
    EXPECT_TRUE(log.Seen.isEmpty());
    // By now the list is empty, so index 0 is out of range as well.
    EXPECT_THROW(Service().Delete(0), EListError);
    Service().UnRegisterObserver(&log);
}

// Closures come last even when registered first, as here. Plain interfaces and objects share one
// list in the order of their registration.
TEST_F(EnvironmentsTest, ObserversAreToldInOrderInterfacesFirst)
{
    QStringList calls;
    TObserverLog object;
    object.OnUpdate = [&calls] { calls << "object"; };
    // Derives from the bare interface and not from TCustom_ProfilesObserver, because the two are
    // treated differently when registered twice.
    struct TPlain : IProfilesObserver
    {
        QStringList* Calls;
        void ProfilesUpdated() override { *Calls << "plain"; }
    } plain;
    plain.Calls = &calls;
    const int token = Service().RegisterObserver([&calls] { calls << "closure"; });
    Service().RegisterObserver(&plain);
    Service().RegisterObserver(&object);
    // An object is kept once, a plain interface as often as it is registered.
    Service().RegisterObserver(&object);
    Service().RegisterObserver(&plain);
    Service().NotifyObservers();
    EXPECT_EQ(calls, QStringList({"plain", "object", "plain", "closure"}));

    calls.clear();
    // Takes off one of the two entries, so the next pass still calls the interface once. The
    // object needs a single call, as its second registration was dropped.
    Service().UnRegisterObserver(&plain);
    Service().UnRegisterObserver(&object);
    Service().UnRegisterObserver(token);
    Service().NotifyObservers();
    EXPECT_EQ(calls, QStringList({"plain"}));
    // The remaining entry has to go before the local object does.
    Service().UnRegisterObserver(&plain);
}

// The pass has to work on a list that changes under it. "first" removes itself, "second" and the
// first closure, and the pass must go on to "third" and the last closure without skipping or
// repeating one.
TEST_F(EnvironmentsTest, AnObserverMayUnregisterItselfAndOthersDuringAPass)
{
    QStringList calls;
    auto first = std::make_unique<TObserverLog>();
    auto second = std::make_unique<TObserverLog>();
    TObserverLog third;
    int closureToken = 0;
    first->OnUpdate = [&] {
        calls << "first";
        // It only unregisters itself and is not freed here, because its own function is still
        // running.
        Service().UnRegisterObserver(first.get());
        Service().UnRegisterObserver(second.get());
        // Freed at once, in the middle of the pass. A pass over a copy of the list that did not
        // check for removals would now call a dead object.
        second.reset();
        Service().UnRegisterObserver(closureToken);
    };
    // Touching it after it was freed would show up here or in a sanitizer run.
    second->OnUpdate = [&calls] { calls << "second"; };
    third.OnUpdate = [&calls] { calls << "third"; };
    Service().RegisterObserver(first.get());
    Service().RegisterObserver(second.get());
    Service().RegisterObserver(&third);
    // The function in "first" holds closureToken by reference, so it sees the value assigned here
    // although it was written before.
    closureToken = Service().RegisterObserver([&calls] { calls << "closure"; });
    Service().RegisterObserver([&calls] { calls << "last closure"; });
    Service().NotifyObservers();
    EXPECT_EQ(calls, QStringList({"first", "third", "last closure"}));
    calls.clear();
    Service().NotifyObservers();
    // The second pass shows that the removals lasted and that those who remained are still
    // registered.
    EXPECT_EQ(calls, QStringList({"third", "last closure"}));
    Service().UnRegisterObserver(&third);
}

// Unlike the project service, this one does not catch what an observer throws: the caller of
// SetCurrentEnvironment gets the exception, and observers further on in the list are not told.
TEST_F(EnvironmentsTest, AnObserverThatRaisesEndsThePassAndReachesTheCaller)
{
    QStringList calls;
    TObserverLog raising;
    raising.OnUpdate = [] { throw Exception("observer failed"); };
    TObserverLog later;
    later.OnUpdate = [&calls] { calls << "later"; };
    Service().RegisterObserver(&raising);
    Service().RegisterObserver(&later);
    AddEnvironment("a");
    EXPECT_THROW(Service().SetCurrentEnvironment(Service().Environments()->Items(0)), Exception);
    // "later" stands behind the raising observer, so it must not have been reached.
    EXPECT_TRUE(calls.isEmpty());
    Service().UnRegisterObserver(&raising);
    Service().UnRegisterObserver(&later);
}

// ---- Environments and collections ---------------------------------------------------------------

TEST_F(EnvironmentsTest, CopiesTakeEveryFieldAndOnlyFromAnEnvironment)
{
    // Every field gets a value of its own, so that a copy which mixed up two of them or left one
    // out would be noticed.
    TPythonEnvironment* source = AddEnvironment("src", "/py -u");
    source->PythonShell = "1";
    source->PythonShell2 = "2";
    source->PythonShell3 = "3";
    source->HelpPath = "help";
    source->DebuggerType = dtPython25;
    source->Paths() = QStringList{"/x", "/y"};
    TPythonEnvironmentCollection copies;
    copies.Extend(*Service().Environments());
    // Extending a collection by itself must add the entries it had at the start and then stop, so
    // one becomes two. A loop that followed the growing count would not end.
    copies.Extend(copies);
    ASSERT_EQ(copies.Count(), 2);
    // Compared by property name through Qt's property system. A new field of the environment has
    // to be added to this list to be covered.
    for (const char* property : {"DisplayName", "ExecutablePath", "PythonShell", "PythonShell2",
                                 "PythonShell3", "HelpPath", "Paths", "DebuggerType"})
        EXPECT_EQ(copies.Items(1)->property(property), source->property(property)) << property;
    EXPECT_EQ(source->DebuggerPath(), AppPaths.HelperFolder + "dravo25");
    EXPECT_EQ(copies.Items(1)->DebuggerPath(), AppPaths.HelperFolder + "dravo25");

    TPythonEnvironment* target = copies.Items(0);
    QObject other;
    EXPECT_THROW(target->Assign(&other), EConvertError);
    // The cast picks the overload that takes a QObject pointer; null is refused in the same way as
    // a foreign object.
    EXPECT_THROW(target->Assign(static_cast<QObject*>(nullptr)), EConvertError);
    // A refused Assign must leave the target as it was.
    EXPECT_EQ(target->DisplayName(), "src");
    target->DebuggerType = dtNone;
    // Without a debugger type there is no path at all, not just the bare helper folder.
    EXPECT_EQ(target->DebuggerPath(), "");

    // Assign replaces what was there.
    TPythonEnvironmentCollection replaced;
    replaced.Add()->SetDisplayName("old");
    replaced.Assign(*Service().Environments());
    EXPECT_EQ(Names(replaced), QStringList({"src"}));
}

// Two names that differ only in case show that the search ignores case and gives the first match:
// "Beta" finds index 1 and not 2. No match gives -1, and null from Select.
TEST_F(EnvironmentsTest, CollectionsFindSelectAndFillLists)
{
    AddEnvironment("Alpha");
    AddEnvironment("beta", "/b");
    AddEnvironment("BETA", "/c");
    const TPythonEnvironmentCollection& all = *Service().Environments();
    EXPECT_EQ(all.FindByDisplayName("Beta"), 1);
    EXPECT_EQ(all.FindByDisplayName("gamma"), -1);
    EXPECT_EQ(all.Select([](TPythonEnvironment* e) { return e->ExecutablePath == "/c"; }),
              all.Items(2));
    EXPECT_EQ(all.Select([](TPythonEnvironment*) { return false; }), nullptr);

    QComboBox combo;
    // An entry from before, to show that filling the box empties it first; the count below is 3
    // and not 4.
    combo.addItem("stale");
    all.ToComboBox(&combo);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(2), "BETA");
    // Entries carry the environment itself as their data. A caller can therefore get from the
    // chosen line to the object without going by its name, which need not be unique.
    EXPECT_EQ(EntryObject<TPythonEnvironment>(combo.itemData(2)), all.Items(2));
    QListWidget list;
    all.ToListBox(&list);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(0)->text(), "Alpha");
    EXPECT_EQ(EntryObject<TPythonEnvironment>(list.item(0)->data(Qt::UserRole)), all.Items(0));
}

// ---- With the code service and the whole registry ---------------------------------------------

TEST_F(EnvironmentsTest, TheCodeServiceSearchesTheCurrentEnvironmentsPath)
{
    // The two modules lie in different folders, so which of them can be found tells whose path is
    // being searched.
    WriteFile(dir.path() + "/lib/extra.py", "");
    WriteFile(dir.path() + "/lib2/other.py", "");
    // Brings up the whole registry, through which the code service comes to listen for changes of
    // the environment. It must come before the first SetCurrentEnvironment below.
    TServiceManager::InitializeServices();
    AddEnvironment("one")->Paths() = QStringList{dir.path() + "/lib"};
    AddEnvironment("two")->Paths() = QStringList{dir.path() + "/lib2"};
    AddEnvironment("three")->Paths() = QStringList{dir.path() + "/lib3"};
    TPythonEnvironmentCollection& all = *Service().Environments();

    Service().SetCurrentEnvironment(all.Items(0));
    EXPECT_EQ(CodeService->ModuleResolver()->SearchPaths(), all.Items(0)->Paths());
    EXPECT_EQ(CodeService->FindModule("extra"), dir.path() + "/lib/extra.py");
    Service().SetCurrentEnvironment(all.Items(1));
    // The new path replaces the old one and is not added to it, so the module of the first folder
    // is gone.
    EXPECT_EQ(CodeService->FindModule("extra"), "");
    EXPECT_EQ(CodeService->FindModule("other"), dir.path() + "/lib2/other.py");
    // Without a current environment the resolver keeps its path.
    Service().SetCurrentEnvironment(nullptr);
    // Setting nil tells nobody, so the observers are notified by hand. The code service then sees
    // no current environment and must leave its path alone.
    Service().NotifyObservers();
    EXPECT_EQ(CodeService->ModuleResolver()->SearchPaths(), all.Items(1)->Paths());

    // Finalized, the code service hears nothing more.
    TServiceManager::FinalizeServices();
    // "three" is a real change and would alter the search path if the code service still listened.
    // Its folder need not exist, because only the paths are compared.
    Service().SetCurrentEnvironment(all.Items(2));
    EXPECT_EQ(CodeService->ModuleResolver()->SearchPaths(), all.Items(1)->Paths());
}
