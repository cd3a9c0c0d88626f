// The whole program, started as a child process with its own home folder.
#include "Platform/TMemIniFile.h"
#include "Platform/uCommandLine.h"
#include "Platform/uJson.h"
#include "Platform/uSingleInstance.h"
#include "Services/uAppOptions.h"
#include "support/PythonTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include <csignal>

namespace {

// VELMOR_BUILD_ROOT has to expand to a string literal, because it is joined to the path by literal
// concatenation.
const QString Velmor = QStringLiteral(VELMOR_BUILD_ROOT "/bin/velmor");
// The leading /config matches the XDG_CONFIG_HOME set by the constructor below, and the closing
// slash lets tests append a file name directly. If the program's version folder changes, this text
// has to follow, or the tests look in the wrong place.
const QString SettingsSubPath = QStringLiteral("/config/velmor/v1.0 Alpha Milestone 2/settings/");

// Drives one run of the program at a time: Start, WaitUntilListening, Signal, WaitForExit, after
// which the files it left can be read. The same object can then be started again with the same
// home and environment. Declare it after its QTemporaryDir, so that the process is gone before the
// folder is removed.
class TVelmorProcess
{
public:
    // A home of its own under aRoot; the instance socket goes to this test's runtime folder.
    explicit TVelmorProcess(const QString& aRoot, const QString& aProgram = Velmor)
        : fRoot(aRoot), fProgram(aProgram)
    {
        // Everything not overridden here is inherited, so the child and the test agree on the
        // runtime folder and WaitUntilListening can find the socket.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", aRoot);
        env.insert("XDG_CONFIG_HOME", aRoot + "/config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        fProcess.setProcessEnvironment(env);
        fProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~TVelmorProcess()
    {
        // A failed ASSERT leaves a test while the program still runs, so it is killed and waited
        // for here.
        if (fProcess.state() != QProcess::NotRunning) {
            fProcess.kill();
            fProcess.waitForFinished(5000);
        }
    }

    void SetEnv(const QString& name, const QString& value)
    {
        // processEnvironment() returns a copy, so the changed one has to be set again. It takes
        // effect at the next Start, not in a running child.
        QProcessEnvironment env = fProcess.processEnvironment();
        env.insert(name, value);
        fProcess.setProcessEnvironment(env);
    }
    QString SettingsFolder() const { return fRoot + SettingsSubPath; }

    void Start(const QStringList& args = {}, const QString& workingDir = QString())
    {
        // With the home as working folder, a bare "a.py" on the command line means the file a test
        // wrote under its root.
        fProcess.setWorkingDirectory(workingDir.isEmpty() ? fRoot : workingDir);
        fProcess.start(fProgram, args);
        // A failed ASSERT returns from this method and not from the test. The caller then stops at
        // WaitUntilListening, which gives false when no process is running.
        ASSERT_TRUE(fProcess.waitForStarted(10000));
    }
    // The instance socket appears once the program is past its start-up checks.
    bool WaitUntilListening(const QString& settingsFolder)
    {
        // This sets the global of the test process, not of the child. It has to come before
        // InstanceServerName(), so that both processes arrive at the same socket name.
        AppPaths.SettingsFolder = settingsFolder;
        const QString socket = InstanceSocketPath(TAppOptions::InstanceServerName());
        QElapsedTimer timer;
        timer.start();
        // A child that dies early ends the loop at once instead of using up the 30 seconds.
        while (timer.elapsed() < 30000 && fProcess.state() == QProcess::Running) {
            // Looking for the file is enough; a real connection would reach the program as if from
            // a second instance.
            if (QFileInfo::exists(socket)) {
                // Let it reach its message loop.
                QTest::qWait(300);
                return true;
            }
            // qWait runs the event loop, which QProcess needs to notice that the child has ended;
            // a plain sleep would leave state() at Running.
            QTest::qWait(50);
        }
        return false;
    }
    // Call this while the child runs. Otherwise processId() is 0, and kill() with 0 signals the
    // whole process group of the test.
    void Signal(int sig) { ::kill(pid_t(fProcess.processId()), sig); }
    // False means a timeout, but also a process that had already been seen to finish, so wait once
    // for each start.
    bool WaitForExit(int ms = 30000) { return fProcess.waitForFinished(ms); }
    QProcess& Process() { return fProcess; }

private:
    QString fRoot;
    QString fProgram;
    QProcess fProcess;
};

QString Key(const TMemIniFile& ini, const QString& key)
{
    // The default text tells an absent key from one that is stored with an empty value.
    return ini.ReadString("General", key, "<missing>");
}

void WriteFile(const QString& name, const QByteArray& content)
{
    // Tests write into the settings folder before the first start, when it does not exist yet. The
    // file is closed on return, so a child started afterwards reads the full content.
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

TEST(Program, StartedWithAnEmptyHomeItSeedsItsFolderAndSavesOnTerminationSignals)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // A new home for each signal, so that the second round also begins without a settings
        // folder.
        QTemporaryDir root;
        TVelmorProcess velmor(root.path());
        velmor.Start();
        ASSERT_TRUE(velmor.WaitUntilListening(velmor.SettingsFolder()));
        const QString folder = velmor.SettingsFolder();
        for (const char* sub : {"keymaps", "layouts", "file_templates", "plugins", "themes"})
            EXPECT_TRUE(QFileInfo(folder + sub).isDir()) << sub;
        // No settings file while the program runs proves that the one read further down was
        // written on the way out.
        EXPECT_FALSE(QFileInfo::exists(folder + "settings.ini"));

        velmor.Signal(sig);
        ASSERT_TRUE(velmor.WaitForExit());
        // A signal left to its default action would give CrashExit, so NormalExit with code 0
        // shows that the program caught it and shut down in order.
        EXPECT_EQ(velmor.Process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(velmor.Process().exitCode(), 0);
        // The seeded first-run marker has been found and deleted.
        EXPECT_FALSE(QFileInfo::exists(folder + "firstrun"));

        const TMemIniFile main(folder + "settings.ini");
        // Presence is checked here and not the values, so a changed default does not break the
        // test, while a renamed or dropped key does.
        for (const char* key : {"options.version",
                                "general.DefaultProjectDir",
                                "general.HideRibbon",
                                "general.LastPingDate",
                                "structurepane.ToggleOnDoubleClick",
                                "structurepane.ShowLines",
                                "codecompletion.UseTab",
                                "codecompletion.UseEnter",
                                "codecompletion.PutParenthesisAfterMethods",
                                "codecompletion.LimitToMatchedText",
                                "codecompletion.ShowMethodSignature",
                                "codecompletion.AutoTrigger",
                                "codecompletion.AutoTriggerInterval",
                                "codecompletion.EnableCodeHints",
                                "codecompletion.CodeHintHoverDelay",
                                "sessions.AllowSingleInstance",
                                "editor.IdleAfterModifyDelay",
                                "editor.IdleAfterCaretPosChangedDelay",
                                "general.mainform.position",
                                "general.mainform.size",
                                "general.mainform.WindowsState"})
            EXPECT_NE(Key(main, key), "<missing>") << key;
        EXPECT_TRUE(main.SectionExists("plugins.DisabledPlugins"));
        const TMemIniFile history(folder + "history.ini");
        EXPECT_TRUE(history.ValueExists("General", "sessions.LastLoadedProject"));
        EXPECT_TRUE(history.ValueExists("General", "sessions.LastActiveDocument"));
        EXPECT_TRUE(history.SectionExists("sessions.LastLoadedFiles"));
    }
}

TEST(Program, ASecondInstanceHandsItsFilesOverAndEnds)
{
    QTemporaryDir root;
    TVelmorProcess first(root.path());
    // The option has to be on disk before the first instance starts; the second one uses the same
    // home and so reads the same file.
    WriteFile(first.SettingsFolder() + "settings.ini",
              "[General]\nsessions.AllowSingleInstance=1\n");
    first.Start();
    ASSERT_TRUE(first.WaitUntilListening(first.SettingsFolder()));

    WriteFile(root.path() + "/a.py", "print(1)\n");
    TVelmorProcess second(root.path());
    second.Start({"a.py"});
    // No signal is sent to the second instance: it has to end by itself after handing over.
    ASSERT_TRUE(second.WaitForExit(15000));
    EXPECT_EQ(second.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.Process().exitCode(), 0);
    EXPECT_EQ(first.Process().state(), QProcess::Running);

    // Opened at once: the session snapshot taken at the end lists it.
    QTest::qWait(300);
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.WaitForExit());
    EXPECT_EQ(first.Process().exitCode(), 0);
    TMemIniFile history(first.SettingsFolder() + "history.ini");
    QStringList files;
    IniReadStringList(history, "sessions.LastLoadedFiles", files);
    // The program reports its resolved working folder, so the temporary path is made canonical in
    // case it leads through a symbolic link. The exact list also shows that no other file was
    // open.
    EXPECT_EQ(files, QStringList({QDir(root.path()).canonicalPath() + "/a.py"}));
}

TEST(Program, OpensTheFilesNamedOnTheCommandLineInTabs)
{
    QTemporaryDir root;
    WriteFile(root.path() + "/a.py", "print(1)\n");
    WriteFile(root.path() + "/b.txt", "text\n");
    TVelmorProcess velmor(root.path());
    velmor.Start({"a.py", "b.txt"});
    ASSERT_TRUE(velmor.WaitUntilListening(velmor.SettingsFolder()));
    velmor.Signal(SIGTERM);
    ASSERT_TRUE(velmor.WaitForExit());
    EXPECT_EQ(velmor.Process().exitCode(), 0);

    const QString here = QDir(root.path()).canonicalPath();
    TMemIniFile history(velmor.SettingsFolder() + "history.ini");
    QStringList files;
    IniReadStringList(history, "sessions.LastLoadedFiles", files);
    // Tabs keep the order of the command line, and the file named last is the active one.
    EXPECT_EQ(files, QStringList({here + "/a.py", here + "/b.txt"}));
    EXPECT_EQ(Key(history, "sessions.LastActiveDocument"), here + "/b.txt");
    QStringList recent;
    IniReadStringList(history, "History", recent);
    // The recent files are stored in the order of opening, not with the newest first.
    EXPECT_EQ(recent, QStringList({here + "/a.py", here + "/b.txt"}));
}

TEST(Program, AFirstStartFindsTheInstalledInterpreterAndALaterOneKeepsTheUsersList)
{
    QTemporaryDir root;
    // The folder that becomes the whole PATH holds a single python3 link, so a search along PATH
    // can find no other interpreter there.
    ASSERT_TRUE(QFile::link(MachinePython(), root.path() + "/python3"));
    TVelmorProcess velmor(root.path());
    velmor.SetEnv("PATH", root.path());
    // An ASSERT in this lambda returns from the lambda alone; the code after run() still goes on
    // and checks the saved file.
    const auto run = [&velmor] {
        velmor.Start();
        ASSERT_TRUE(velmor.WaitUntilListening(velmor.SettingsFolder()));
        velmor.Signal(SIGTERM);
        ASSERT_TRUE(velmor.WaitForExit());
        EXPECT_EQ(velmor.Process().exitCode(), 0);
    };
    const QString file = velmor.SettingsFolder() + "environments.json";

    run();
    TJSONValue saved = TJSONValue::LoadFromFile(file, TJSONMode::jmStrict);
    // This refers into saved and dangles once saved is loaded again below, which is why the later
    // checks call saved.A() anew.
    const TJSONValue& found = saved.A("environments");
    // Detection may also find interpreters outside PATH, so the count is a lower bound and the
    // first entry is the one examined.
    ASSERT_GE(found.Count(), 1) << saved.ToJSON().constData();
    // The one on PATH comes first and is current.
    EXPECT_EQ(found.At(0).S("ExecutableCmdLine"), QuoteArgument(MachinePython()) + " -u");
    EXPECT_EQ(found.At(0).S("DisplayName"), "Python " + PythonVersionOf(MachinePython()));
    EXPECT_EQ(saved.S("current"), found.At(0).S("DisplayName"));

    // With environments of the user's own, nothing is detected.
    WriteFile(file, R"({"current": "mine", "environments": [{"DisplayName": "mine"}]})");
    run();
    saved = TJSONValue::LoadFromFile(file, TJSONMode::jmStrict);
    EXPECT_EQ(saved.A("environments").Count(), 1);
    EXPECT_EQ(saved.A("environments").At(0).S("DisplayName"), "mine");
    EXPECT_EQ(saved.S("current"), "mine");
}

TEST(Program, HandedOverNamesAreAbsoluteAgainstTheSecondInstancesFolder)
{
    QTemporaryDir root;
    // A working folder apart from the home shows which of the two relative names are resolved
    // against.
    QTemporaryDir cwd;
    TVelmorProcess second(root.path());
    WriteFile(second.SettingsFolder() + "settings.ini",
              "[General]\nsessions.AllowSingleInstance=1\n");
    // This test stands in for the running instance.
    AppPaths.SettingsFolder = second.SettingsFolder();
    TInstanceServer server;
    // The server has to listen before the second process starts, or that process would find nobody
    // and become the running instance itself.
    ASSERT_TRUE(server.Listen(TAppOptions::InstanceServerName()));
    QSignalSpy handedOver(&server, &TInstanceServer::FilesHandedOver);

    // None of these files exists, so names are handed over without a check. "sub/../b c.py"
    // arrives as "b c.py" in the working folder, with its blank kept in one name, and the absolute
    // name stays as it is.
    second.Start({"a.py", "sub/../b c.py", "/abs/x.py"}, cwd.path());
    // The wait also runs the event loop in which the server accepts the connection; blocking in
    // WaitForExit first would keep it from answering.
    ASSERT_TRUE(handedOver.wait(15000));
    ASSERT_TRUE(second.WaitForExit(15000));
    EXPECT_EQ(second.Process().exitCode(), 0);
    const QString here = QDir(cwd.path()).canonicalPath();
    EXPECT_EQ(handedOver.at(0).at(0).toStringList(),
              QStringList({here + "/a.py", here + "/b c.py", "/abs/x.py"}));
}

TEST(Program, AFatalSignalWritesTheBugReport)
{
    for (int sig : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(sig);
        QTemporaryDir root;
        TVelmorProcess velmor(root.path());
        velmor.Start();
        ASSERT_TRUE(velmor.WaitUntilListening(velmor.SettingsFolder()));
        velmor.Signal(sig);
        ASSERT_TRUE(velmor.WaitForExit());
        // Writing the report must not swallow the signal: the process still ends as crashed.
        EXPECT_EQ(velmor.Process().exitStatus(), QProcess::CrashExit);
        QFile report(velmor.SettingsFolder() + "bugreport.txt");
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        const QByteArray text = report.readAll();
        EXPECT_TRUE(text.startsWith("Velmor v1.0 ALPHA Milestone 2 (build 100228)\n"))
            << text.data();
        EXPECT_TRUE(
            text.contains(sig == SIGSEGV ? "Fatal signal: SIGSEGV" : "Fatal signal: SIGABRT"));
        EXPECT_TRUE(text.contains("Backtrace:"));
    }
}

TEST(Program, AnUnansweredCrashReportUploadDelaysNeitherStartNorExit)
{
    QTemporaryDir root;
    QTcpServer silent;
    // Without a port given, the system picks a free one, which is passed on in the address below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    TVelmorProcess velmor(root.path());
    velmor.SetEnv("VELMOR_ENDPOINT_BASE", QString("http://127.0.0.1:%1/").arg(silent.serverPort()));
    // A report left in the settings folder is what makes the next start try an upload.
    WriteFile(velmor.SettingsFolder() + "bugreport.txt", "an old report");
    velmor.Start();
    // The start page's news request comes to the same silent server.
    ASSERT_TRUE(silent.waitForNewConnection(30000));
    ASSERT_TRUE(velmor.WaitUntilListening(velmor.SettingsFolder()));
    // Timing begins after start-up, so the five seconds apply to the exit alone, with the
    // unanswered requests still open.
    QElapsedTimer timer;
    timer.start();
    velmor.Signal(SIGTERM);
    ASSERT_TRUE(velmor.WaitForExit());
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(velmor.Process().exitCode(), 0);
    QList<QByteArray> requests;
    while (QTcpSocket* connection = silent.nextPendingConnection()) {
        // The result is ignored: a connection that brought no data adds an empty entry, which
        // matches nothing. The order of the requests is not fixed, so the upload is searched for
        // among them all.
        connection->waitForReadyRead(1000);
        requests << connection->readAll();
    }
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const QByteArray& aRequest) {
        return aRequest.startsWith("POST /bugreport_collector HTTP/1.1");
    })) << requests.size();
    // Not answered, so it is kept for the next start.
    EXPECT_TRUE(QFileInfo::exists(velmor.SettingsFolder() + "bugreport.txt"));
}

TEST(Program, ASettingsFolderBesideTheProgramIsUsedInsteadOfTheUsersOne)
{
    QTemporaryDir root;
    const QString program = root.path() + "/install/bin/velmor";
    // mkpath also creates install/bin, which the copy needs because QFile::copy makes no folders.
    QDir().mkpath(root.path() + "/install/bin/settings");
    // A copy and not a link, so that the running file really lies beside the settings folder.
    ASSERT_TRUE(QFile::copy(Velmor, program));
    TVelmorProcess velmor(root.path(), program);
    velmor.Start();
    // SettingsFolder() would still name the folder under the home, so the path is spelled out.
    ASSERT_TRUE(velmor.WaitUntilListening(root.path() + "/install/bin/settings/"));
    velmor.Signal(SIGTERM);
    ASSERT_TRUE(velmor.WaitForExit());
    EXPECT_EQ(velmor.Process().exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(root.path() + "/install/bin/settings/settings.ini"));
    EXPECT_TRUE(QFileInfo(root.path() + "/install/bin/settings/themes").isDir());
    // Nothing may be created in the user's configuration, not even an empty folder.
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/config/velmor"));
}
