// The program's command line and its installed form: the real program started as a child.
#include "Platform/TMemIniFile.h"
#include "Platform/uSingleInstance.h"
#include "Services/uAppOptions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString BuildProgram = QStringLiteral(VELMOR_BUILD_ROOT "/bin/velmor");
const QString SettingsSubPath = QStringLiteral("/config/velmor/v1.0 Alpha Milestone 2/settings/");

struct TRun
{
    int ExitCode = -1;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    QString Out;
    QString Err;
};

// The environment of a child with its own home under aRoot; aDisplay false takes every way to a
// display away.
QProcessEnvironment ChildEnvironment(const QString& aRoot, bool aDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", aRoot);
    env.insert("XDG_CONFIG_HOME", aRoot + "/config");
    if (aDisplay) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
    }
    return env;
}

TRun RunToEnd(const QString& aProgram, const QStringList& aArgs, const QProcessEnvironment& aEnv,
              const QString& aWorkingDir)
{
    QProcess process;
    process.setProcessEnvironment(aEnv);
    process.setWorkingDirectory(aWorkingDir);
    process.start(aProgram, aArgs);
    TRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.ExitCode = process.exitCode();
    run.Status = process.exitStatus();
    run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Starts aProgram on the offscreen platform, waits for its instance socket, ends it with SIGTERM
// and answers whether it ended by itself with status 0.
bool StartAndTerminate(const QString& aProgram, const QString& aRoot, const QStringList& aArgs,
                       const QString& aSettingsFolder)
{
    QProcess process;
    process.setProcessEnvironment(ChildEnvironment(aRoot, true));
    process.setWorkingDirectory(aRoot);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(aProgram, aArgs);
    if (!process.waitForStarted(10000))
        return false;
    AppPaths.SettingsFolder = aSettingsFolder;
    const QString socket = InstanceSocketPath(TAppOptions::InstanceServerName());
    QElapsedTimer timer;
    timer.start();
    bool listening = false;
    while (!listening && timer.elapsed() < 30000 && process.state() == QProcess::Running) {
        listening = QFileInfo::exists(socket);
        QTest::qWait(50);
    }
    if (listening) {
        QTest::qWait(300);
        ::kill(pid_t(process.processId()), SIGTERM);
    }
    const bool ended = process.waitForFinished(30000);
    if (!ended)
        process.kill();
    return listening && ended && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QStringList LoadedFiles(const QString& aSettingsFolder)
{
    TMemIniFile history(aSettingsFolder + "history.ini");
    QStringList files;
    IniReadStringList(history, "sessions.LastLoadedFiles", files);
    return files;
}

} // namespace

TEST(CommandLine, OptionsAnswerOnTheirStreamWithTheirStatusAndNeedNoDisplay)
{
    struct TCase
    {
        QStringList Args;
        bool Display;
        int ExitCode;
        const char* Out; // a part of the standard output, or nullptr for none at all
        const char* Err; // a part of the standard error, or nullptr for none at all
    };
    const TCase cases[] = {
        {{"--help"}, false, 0, "Usage: velmor [OPTION]... [--] [FILE]...", nullptr},
        {{"-h", "a.py"}, false, 0, "--version  print the version and exit", nullptr},
        {{"--version"}, false, 0, "Velmor v1.0 ALPHA Milestone 2 (build 100228)", nullptr},
        // Help wins over a wrong option beside it.
        {{"--frob", "--help"}, false, 0, "Usage:", nullptr},
        {{"a.py", "--frob"}, true, 2, nullptr, "velmor: unknown option \"--frob\""},
        {{"-"}, true, 2, nullptr, "unknown option \"-\""},
        // Toolkit options are no options of ours.
        {{"-platform", "offscreen"}, true, 2, nullptr, "unknown option \"-platform\""},
    };
    QTemporaryDir root;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run =
            RunToEnd(BuildProgram, c.Args, ChildEnvironment(root.path(), c.Display), root.path());
        EXPECT_EQ(run.Status, QProcess::NormalExit);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err.toStdString();
        EXPECT_TRUE(c.Out ? run.Out.contains(c.Out) : run.Out.isEmpty()) << run.Out.toStdString();
        EXPECT_TRUE(c.Err ? run.Err.contains(c.Err) : run.Err.isEmpty()) << run.Err.toStdString();
        // No window was tried: nothing of the settings was made.
        EXPECT_FALSE(QFileInfo::exists(root.path() + "/config/velmor"));
    }
}

TEST(CommandLine, WithoutADisplayTheProgramSaysSoInOneLineAndExitsWithOne)
{
    QTemporaryDir root;
    // An X display number that nothing serves.
    int unserved = 97;
    while (QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(unserved)))
        ++unserved;
    struct TCase
    {
        const char* Name;
        QProcessEnvironment Env;
    };
    QProcessEnvironment unreachable = ChildEnvironment(root.path(), false);
    unreachable.insert("DISPLAY", QString(":%1").arg(unserved));
    const TCase cases[] = {
        {"nothing set", ChildEnvironment(root.path(), false)},
        {"an X display nobody serves", unreachable},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = RunToEnd(BuildProgram, {"a.py"}, c.Env, root.path());
        EXPECT_EQ(run.Status, QProcess::NormalExit);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Err.startsWith("velmor: cannot open a window: no display could be reached"))
            << run.Err.toStdString();
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
        EXPECT_EQ(run.Out, "");
    }
}

TEST(CommandLine, ADoubleDashMakesEveryLaterArgumentAFileName)
{
    QTemporaryDir root;
    for (const char* name : {"-dash.py", "--help"}) {
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x = 1\n");
    }
    const QString settings = root.path() + SettingsSubPath;
    ASSERT_TRUE(
        StartAndTerminate(BuildProgram, root.path(), {"--", "-dash.py", "--help"}, settings));
    const QString here = QDir(root.path()).canonicalPath();
    EXPECT_EQ(LoadedFiles(settings), QStringList({here + "/-dash.py", here + "/--help"}));
}

// Installs the build into a temporary prefix and starts the installed program there.
TEST(Install, ThePrefixFollowsTheFileSystemHierarchyAndTheInstalledProgramRuns)
{
    QTemporaryDir root;
    const QString prefix = root.path() + "/prefix";
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(VELMOR_CMAKE_COMMAND, {"--install", VELMOR_BUILD_ROOT, "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    const QString program = prefix + "/bin/velmor";
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    // The program alone in bin/; nothing of ours directly under the prefix.
    EXPECT_EQ(QDir(prefix + "/bin").entryList(QDir::Files), QStringList({"velmor"}));
    for (const QString& entry : QDir(prefix).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        EXPECT_TRUE(QStringList({"bin", "lib", "share"}).contains(entry)) << entry.toStdString();
    const QString data = prefix + "/share/velmor/";
    for (const char* file : {"scripts/dumperrors.py", "scripts/dravo.py", "scripts/dumpsyspath.py",
                             "scripts/tips.txt", "default_settings/firstrun",
                             "plugins/hello_velmor/main.py", "internal_python/snippetlib.py"})
        EXPECT_TRUE(QFileInfo(data + file).isFile()) << file;
    for (const char* script : {"scripts/dravo25", "scripts/dravo26"})
        EXPECT_TRUE(QFileInfo(data + script).isExecutable()) << script;
    // The debugger script's C speed-ups, where the build made them, go with the compiled
    // helpers, and the installed script finds them there.
    if (!QDir(QString(VELMOR_BUILD_ROOT) + "/bin").entryList({"_dravo_speedups*.so"}).isEmpty()) {
        EXPECT_FALSE(QDir(prefix + "/lib/velmor").entryList({"_dravo_speedups*.so"}).isEmpty());
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start("python3", {"-c", "import sys; sys.path.insert(0, sys.argv[1]); "
                                      "import dravo_impl; print(dravo_impl.speedups is not None)",
                                data + "scripts"});
        ASSERT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.readAll().trimmed(), "True");
    }

    const QString desktop = prefix + "/share/applications/velmor.desktop";
    ASSERT_TRUE(QFileInfo(desktop).isFile());
    // Validated where the validator is installed: its package regenerates the system's list of
    // handlers, which changes which program other tests find as a type's default.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (!validator.isEmpty()) {
        const TRun check =
            RunToEnd(validator, {desktop}, QProcessEnvironment::systemEnvironment(), root.path());
        EXPECT_EQ(check.ExitCode, 0) << check.Out.toStdString() << check.Err.toStdString();
        EXPECT_EQ(check.Out + check.Err, "");
    }

    const QString metainfo = prefix + "/share/metainfo/invalid.velmor.Velmor.metainfo.xml";
    ASSERT_TRUE(QFileInfo(metainfo).isFile());
    const QString appstream = QStandardPaths::findExecutable("appstreamcli");
    if (!appstream.isEmpty()) {
        const TRun check = RunToEnd(appstream, {"validate", "--no-net", metainfo},
                                    QProcessEnvironment::systemEnvironment(), root.path());
        EXPECT_EQ(check.ExitCode, 0) << check.Out.toStdString() << check.Err.toStdString();
    }

    const QString icons = prefix + "/share/icons/hicolor/";
    EXPECT_TRUE(QFileInfo(icons + "scalable/apps/velmor.svg").isFile());
    for (const int size : {48, 256}) {
        const QImage icon(icons + QString("%1x%1/apps/velmor.png").arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }

    // Started from the prefix, with files the build tree does not have: the settings are seeded
    // from the installed defaults and the program opens what it is given.
    QFile file(root.filePath("a.py"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x = 1\n");
    file.close();
    const QString settings = root.path() + SettingsSubPath;
    ASSERT_TRUE(StartAndTerminate(program, root.path(), {"a.py"}, settings));
    EXPECT_TRUE(QFileInfo(settings + "themes").isDir());
    EXPECT_TRUE(QFileInfo::exists(settings + "hintwatchtemplate.py"));
    EXPECT_EQ(LoadedFiles(settings), QStringList({QDir(root.path()).canonicalPath() + "/a.py"}));
}
