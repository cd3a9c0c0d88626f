// The debugger link: frames, messages, and sessions with a real python3 running the real
// dravo.py on 127.0.0.1. Where a case needs a script that misbehaves, a small Python server
// stands in for a broken dravo.py: it listens on the two ports, takes "go", and then writes
// exactly the bytes the case gives.
#include "Utils/uPythonProcess.h"

#include "Platform/uJson.h"
#include "support/PythonTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <vector>

namespace {

QString DravoScript()
{
    // VELMOR_BUILD_ROOT must be defined as a string literal, because it is joined to the rest of
    // the path at compile time.
    return QStringLiteral(VELMOR_BUILD_ROOT "/bin/dravo.py");
}

// ASSERT_TRUE leaves just this function when the file cannot be opened; the calling test records
// the failure but goes on.
void WriteFile(const QString& aPath, const QByteArray& aText, bool aExecutable = false)
{
    QFile file(aPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(aText);
    file.close();
    // The execute bit is added to the permissions the file already has, so it stays readable for
    // the shell that runs it.
    if (aExecutable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Stands in for a broken dravo.py: "python3 fake.py PORT PLAN". The plan (JSON) says how long
// to wait before listening on the event port, what to write on the event channel once "go" came,
// and whether to end at once or when the IDE closes.
const char* const FakeScript = R"(import hashlib, hmac, json, os, socket, sys, time
port = int(sys.argv[1])
with open(sys.argv[2]) as f:
    plan = json.load(f)
secret = sys.stdin.buffer.readline().strip()
def listen(p):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", p))
    s.listen(1)
    return s
def read_frame(c):
    data = b""
    while b"\n" not in data:
        chunk = c.recv(1)
        if not chunk:
            os._exit(4)
        data += chunk
    rest = b""
    while len(rest) < int(data):
        chunk = c.recv(int(data) - len(rest))
        if not chunk:
            os._exit(4)
        rest += chunk
    return rest
def accept(listener):
    c, _ = listener.accept()
    listener.close()
    c.sendall(b'22\n{"challenge":"abcdef"}')
    proof = json.loads(read_frame(c))["proof"]
    if proof != hmac.new(secret, b"abcdef", hashlib.sha256).hexdigest():
        os._exit(3)
    return c
commands = listen(port)
c0 = accept(commands)
time.sleep(plan.get("event_delay", 0))
c1 = accept(listen(port + 1))
go = json.loads(read_frame(c0))
for step in plan["steps"]:
    if "send" in step:
        c1.sendall(step["send"].encode("latin-1"))
    if "sleep" in step:
        time.sleep(step["sleep"])
if plan.get("wait"):
    c0.settimeout(20)
    try:
        while c0.recv(65536):
            pass
    except OSError:
        pass
os._exit(plan.get("exit", 0))
)";

// Latin-1 maps each byte to one character, and the fake script encodes with latin-1 again. The
// frame therefore survives the trip through the JSON plan byte for byte, even when it is
// deliberately malformed.
QString Frame(const QByteArray& aText)
{
    return QString::fromLatin1(MakeFrame(aText));
}

// A plan for the fake script: each text written on the event channel, aPause seconds apart.
QByteArray Plan(const QStringList& aSends, bool aWait, double aEventDelay = 0, double aPause = 0)
{
    // With aWait the fake stays until the command channel closes or 20 s pass in silence; without
    // it, it ends right after the last step. The plan sets no "exit", so the fake then ends with
    // 0. aEventDelay passes between accepting the command channel and opening the event port.
    TJSONValue plan = TJSONValue::NewObject();
    TJSONValue steps = TJSONValue::NewArray();
    for (const QString& text : aSends) {
        TJSONValue send = TJSONValue::NewObject();
        send.Set("send", text);
        // The pause comes after the text, so it also follows the last one.
        send.Set("sleep", aPause);
        steps.Append(send);
    }
    plan.Set("steps", steps);
    plan.Set("wait", aWait);
    plan.Set("event_delay", aEventDelay);
    return plan.ToJSON();
}

// One link and what it reported, in order.
class TLinkTest : public ::testing::Test
{
protected:
    // Connects the link's callbacks to the members below. Starts, breaks and watch values share
    // Log, which makes their relative order testable; errors and program output are kept apart so
    // that they cannot disturb it.
    void SetUp() override
    {
        ASSERT_TRUE(fDir.isValid());
        // Breakpoints and Watches are read when the link asks for them, so a test can change them
        // after this point, even during a session.
        Link.GetBreakpoints = [this] { return Breakpoints; };
        Link.GetWatches = [this] { return Watches; };
        Link.OnStart = [this](TDravoConnection*) { Log << "start"; };
        Link.OnBroken = [this](TDravoConnection*, const TDravoBreak& aBreak) {
            // Breaks keeps the full data, while Log gets just the file's base name and line, since
            // the folder differs from run to run.
            Breaks << aBreak;
            Log << QStringLiteral("broken %1:%2")
                       .arg(QFileInfo(aBreak.FileName).fileName())
                       .arg(aBreak.LineNo);
        };
        Link.OnWatchValues = [this](TDravoConnection*, const QStringList& aValues) {
            Log << "watches " + aValues.join(',');
        };
        Link.OnError = [this](TDravoConnection*, const QString& aText) { Errors << aText; };
        Link.OnRead = [this](TDravoConnection*, const QString& aText) { Output += aText; };
        Link.OnTermination = [this](TDravoConnection*) { ++Terminations; };
    }

    QString Path(const QString& aName) const { return fDir.filePath(aName); }

    // Fills in a launch and, as a side effect, points the link's process at the temporary folder.
    // Each call asks for a new port pair: the session uses Port for commands and Port + 1 for
    // events.
    TDravoLaunch Launch(const QString& aInterpreter, const QString& aScript, const QString& aModule)
    {
        TDravoLaunch launch;
        launch.Interpreter = aInterpreter;
        launch.ScriptPath = aScript;
        launch.Module = aModule;
        launch.Port = FreePortPair();
        launch.ExcHandlerAction = 1;
        Link.Process().CurrentDirectory = fDir.path();
        return launch;
    }

    // A session with the fake server following aPlan.
    TDravoStartResult StartFake(const QByteArray& aPlan)
    {
        // The fake takes the place of dravo.py and the plan that of the debugged module, so the
        // usual command line of interpreter, script, port and module becomes "python3 fake.py PORT
        // PLAN".
        WriteFile(Path("fake.py"), FakeScript);
        WriteFile(Path("plan.json"), aPlan);
        return Link.InitProcess(Launch(MachinePython(), Path("fake.py"), Path("plan.json")));
    }

    bool WaitForEnd()
    {
        // qWaitFor runs the event loop, which the link needs to deliver its events. A test that
        // runs several sessions must set Terminations back to 0 first, or this returns at once.
        return QTest::qWaitFor([this] { return Terminations > 0; }, 30000);
    }

    // Checked after sessions that ended as well as after failed starts: both channels must be
    // closed and no break may be left over from the session.
    void ExpectOfflineAndClean()
    {
        EXPECT_FALSE(Link.IsConnected());
        EXPECT_FALSE(Link.IsBroken());
        EXPECT_FALSE(Link.Channel()->Connected());
        EXPECT_FALSE(Link.Channel2()->Connected());
    }

    // Declared before Link, so it is destroyed after it and the scripts stay on disk for as long
    // as the link exists.
    QTemporaryDir fDir;
    TDravoConnection Link;
    QList<TDravoBreakpoint> Breakpoints;
    QStringList Watches;
    QStringList Log;
    QList<TDravoBreak> Breaks;
    QStringList Errors;
    QString Output;
    int Terminations = 0;
};

} // namespace

TEST(DravoFrameReader, SplitsFramesHoweverTheBytesArrive)
{
    struct TCase
    {
        const char* What;
        QByteArray Input;
        QStringList Frames;
        const char* Error; // nullptr: no error
        // Bytes received for a frame that is not complete yet. For "10\nabc" the length line is
        // used up and 3 of the 10 bytes are waiting.
        qsizetype Pending;
    };
    // The largest allowed length is 64 * 1024 * 1024 = 67108864, so 67108865 is the first one
    // refused. A frame completed before the bad length is still delivered, as "hello" is in front
    // of -1. The forty digits without a newline must fail although the line has not ended, since
    // the reader would otherwise collect such input without bound.
    const std::vector<TCase> cases = {
        {"a length of 0 carries an empty text", "0\n", {""}, nullptr, 0},
        {"frames back to back", "5\nhello3\nabc", {"hello", "abc"}, nullptr, 0},
        {"blanks, a plus sign and CR around the length",
         " +7 \r\n{\"a\":1}",
         {"{\"a\":1}"},
         nullptr,
         0},
        {"an unfinished frame waits", "10\nabc", {}, nullptr, 3},
        {"a negative length", "5\nhello-1\nx", {"hello"}, "lies outside 0 to 67108864", 0},
        {"a length above 64 MiB", "67108865\n", {}, "lies outside 0 to 67108864", 0},
        {"a length far too large for any integer", "99999999999999999999\n", {}, "lies outside", 0},
        {"a length that is not a number", "go\n{}", {}, "'go' is not a valid integer value", 0},
        {"an empty length line", "\n", {}, "'' is not a valid integer value", 0},
        {"a length line that never ends",
         QByteArray(40, '7'),
         {},
         "does not start with its length",
         0},
    };
    for (const TCase& c : cases) {
        // Both ways must give the same result: byte by byte a length line or text is cut at each
        // possible place, at once several frames arrive in a single Feed.
        for (const bool bytewise : {false, true}) {
            SCOPED_TRACE(std::string(c.What) + (bytewise ? ", byte by byte" : ", at once"));
            TDravoFrameReader reader;
            QStringList frames;
            QString error;
            try {
                const qsizetype step = bytewise ? 1 : c.Input.size();
                for (qsizetype i = 0; i < c.Input.size(); i += step) {
                    reader.Feed(
                        QByteArrayView(c.Input).sliced(i, std::min(step, c.Input.size() - i)));
                    QByteArray frame;
                    // One Feed can complete more than one frame, as "5\nhello3\nabc" does, so Next
                    // is called until it has nothing left. Frames stored before an exception are
                    // kept for the comparison.
                    while (reader.Next(frame))
                        frames << QString::fromLatin1(frame);
                }
            } catch (const EDravoFrameError& e) {
                error = e.Message();
            }
            EXPECT_EQ(frames, c.Frames);
            if (c.Error) {
                EXPECT_TRUE(error.contains(c.Error)) << error.toStdString();
                // Nothing more comes out of a stream that lost its footing.
                EXPECT_TRUE(reader.Failed());
                // "0\n" would be a complete, valid frame for a fresh reader. A failed one must
                // swallow it without delivering anything, because it no longer knows where a frame
                // begins.
                reader.Feed("0\n");
                QByteArray frame;
                EXPECT_FALSE(reader.Next(frame));
            } else {
                EXPECT_EQ(error, QString());
                EXPECT_EQ(reader.PendingBytes(), c.Pending);
            }
        }
    }
}

TEST(DravoConnection, MessagesCarryWhatTheScriptNeeds)
{
    // Every breakpoint goes out, a disabled one with its flag, each with its condition and hit
    // count; names get forward slashes.
    EXPECT_EQ(TDravoConnection::BuildBreakpoints(
                  {{"C:\\src\\a.py", 7, false, {}, 0}, {"/b.py", 1, true, "n > \"x\"", 3}})
                  .ToJSON(TJSONFormat::jfCompact),
              QByteArray(R"([{"fileName":"C:\/src\/a.py","lineNo":7,"enabled":false,)"
                         R"("condition":"","hitCount":0},)"
                         R"({"fileName":"\/b.py","lineNo":1,"enabled":true,)"
                         R"("condition":"n > \"x\"","hitCount":3}])"));
    EXPECT_EQ(TDravoConnection::BuildWatches({"x", "caf\u00e9"}).ToJSON(TJSONFormat::jfCompact),
              QByteArray(R"(["x","caf\u00e9"])"));
    EXPECT_EQ(TDravoConnection::BuildOptions(2).ToJSON(TJSONFormat::jfCompact),
              QByteArray(R"({"excHandlerAction":2})"));

    struct TCase
    {
        QString Module;
        QString Parameters;
        QString Expected;
    };
    // Single quotes around the module are removed and double quotes put in their place, and a
    // double quote inside the name is doubled. The %1 and %2 must come through untouched, which
    // fails if the line is built by replacing placeholders one after the other. The blank before
    // the parameters stays when there are none.
    const std::vector<TCase> cases = {
        {"'/home/u/my prog.py'", "",
         R"(/usr/bin/python3 -u "/opt/v/bin/dravo.py" 5347 "/home/u/my prog.py" )"},
        {"/p/%1.py", "-v %2", R"(/usr/bin/python3 -u "/opt/v/bin/dravo.py" 5347 "/p/%1.py" -v %2)"},
        {R"(/p/a"b.py)", "", R"(/usr/bin/python3 -u "/opt/v/bin/dravo.py" 5347 "/p/a""b.py" )"},
        // A backslash is part of a Linux file name.
        {R"(/p/a\b.py)", "", R"(/usr/bin/python3 -u "/opt/v/bin/dravo.py" 5347 "/p/a\b.py" )"},
    };
    for (const TCase& c : cases) {
        // Port is left alone, so the 5347 in the expected lines is the default of TDravoLaunch.
        TDravoLaunch launch;
        // The interpreter goes into the line without quotes, which lets it carry an option such as
        // -u.
        launch.Interpreter = "/usr/bin/python3 -u";
        launch.ScriptPath = "/opt/v/bin/dravo.py";
        launch.Module = c.Module;
        launch.Parameters = c.Parameters;
        EXPECT_EQ(TDravoConnection::BuildCommandLine(launch), c.Expected);
    }
    // The shell listens 5 above the port it is given, 5347 + 5 = 5352, which keeps it clear of the
    // debugger's pair 5347 and 5348.
    EXPECT_EQ(TDravoShell::BuildShellCommandLine("/usr/bin/python3", "/opt/v/bin/dravo.py", 5347),
              R"(/usr/bin/python3 "/opt/v/bin/dravo.py" 5352 shell)");
}

TEST_F(TLinkTest, DebugsARealProgramThroughBreakStepsEvaluationAndEnd)
{
    // The numbers at the right are the line numbers that the breakpoints and the expected stops
    // below refer to.
    WriteFile(Path("main.py"), "def double(n):\n"  // 1
                               "    r = n * 2\n"   // 2
                               "    return r\n"    // 3
                               "\n"                // 4
                               "x = 1\n"           // 5
                               "y = double(x)\n"   // 6
                               "print('y', y)\n"); // 7
    // The disabled breakpoint comes first: the script must pass it by.
    Breakpoints = {{Path("main.py"), 5, false, {}, 0}, {Path("main.py"), 6, true, {}, 0}};
    // "missing" cannot be evaluated. Its error text takes the place of the value, so values and
    // watches still match by position.
    Watches = {"x", "missing"};
    ASSERT_EQ(Link.InitProcess(Launch(MachinePython(), DravoScript(), Path("main.py"))),
              TDravoStartResult::dsrConnected);
    EXPECT_TRUE(Link.IsConnected());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Breaks.isEmpty(); }, 20000))
        << Output.toStdString();
    ASSERT_EQ(Log.first(), "start");
    // This refers into Breaks, and a further break can move the list's elements, so it must not be
    // used once the steps below have begun.
    const TDravoBreak& stop = Breaks.first();
    EXPECT_EQ(stop.FileName, Path("main.py"));
    EXPECT_EQ(stop.LineNo, 6);
    EXPECT_EQ(stop.Watches, QStringList({"1", "NameError: name 'missing' is not defined"}));
    ASSERT_EQ(stop.CallStack.size(), 1);
    EXPECT_EQ(stop.CallStack[0].Name, "<module>");
    EXPECT_TRUE(Link.IsBroken());

    // The session's secret reached the script on its standard input alone: other users can
    // read a process's command line and environment.
    const QByteArray secret = Link.Channel()->Secret;
    // A length check first, because an empty secret would make the searches below meaningless.
    EXPECT_GE(secret.size(), 32);
    EXPECT_EQ(Link.Channel2()->Secret, secret);
    for (const char* name : {"cmdline", "environ"}) {
        QFile file(QStringLiteral("/proc/%1/%2").arg(Link.ProcessId()).arg(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        EXPECT_FALSE(file.readAll().contains(secret)) << name;
    }

    // Each step lands where the user expects.
    struct TStep
    {
        void (TDravoConnection::*Command)();
        const char* Expected;
    };
    const std::vector<TStep> steps = {
        {&TDravoConnection::StepInto, "broken main.py:2"},
        {&TDravoConnection::StepOver, "broken main.py:3"},
        {&TDravoConnection::RunUntilReturn, "broken main.py:7"},
    };
    int resumes = 0;
    Link.OnResume = [&](TDravoConnection*) { ++resumes; };
    for (const TStep& step : steps) {
        // Taken before the command goes out, so that an entry from the step before cannot be
        // mistaken for the answer.
        const qsizetype before = Log.size();
        (Link.*step.Command)();
        // The link leaves the broken state as soon as the command is sent, without waiting for the
        // script.
        EXPECT_FALSE(Link.IsBroken());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Log.size() > before; }, 20000));
        EXPECT_EQ(Log.last(), step.Expected);
    }
    EXPECT_EQ(resumes, 3);
    EXPECT_EQ(Breaks[2].CallStack[0].Name, "double");

    // Evaluation while broken: new watches get values without leaving the stop.
    Watches = {"y", "y * 10"};
    Link.OnWatchesChange();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Log.last().startsWith("watches"); }, 20000));
    EXPECT_EQ(Log.last(), "watches 2,20");

    Link.ResumeDebugging();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Link.ProcessExitCode, 0u);
    // Program output arrives apart from the debugger's messages, so neither break data nor watch
    // values may show up in it.
    EXPECT_EQ(Output, "y 2\n");
    EXPECT_EQ(Errors, QStringList());
    ExpectOfflineAndClean();
    // Not broken any more: a watch change sends nothing and raises nothing.
    Link.OnWatchesChange();
}

TEST_F(TLinkTest, DebuggingAFileWhoseNameHoldsABackslashRunsThatFile)
{
    // Both a file b.py in the folder a and a file named a\b.py exist. Turning the backslash into a
    // slash would start the wrong one without an error, and just the printed text tells them
    // apart.
    ASSERT_TRUE(QDir(fDir.path()).mkdir("a"));
    WriteFile(Path("a/b.py"), "print('a/b.py')\n");
    WriteFile(Path("a\\b.py"), "print('a\\\\b.py')\n");
    ASSERT_EQ(Link.InitProcess(Launch(MachinePython(), DravoScript(), Path("a\\b.py"))),
              TDravoStartResult::dsrConnected);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Output, "a\\b.py\n");
    EXPECT_EQ(Link.ProcessExitCode, 0u);
}

TEST_F(TLinkTest, AScriptThatDiesEndsTheSessionWithItsExitCode)
{
    // os._exit skips Python's normal shutdown, so the session ends without the script finishing in
    // an orderly way, and 'bye' has to be flushed by hand.
    WriteFile(Path("main.py"), "import os\nprint('bye', flush=True)\nos._exit(3)\n");
    ASSERT_EQ(Link.InitProcess(Launch(MachinePython(), DravoScript(), Path("main.py"))),
              TDravoStartResult::dsrConnected);
    ASSERT_TRUE(WaitForEnd());
    // The end of the process and the closing of two channels may each signal the end, yet the
    // handler must run once.
    EXPECT_EQ(Terminations, 1);
    EXPECT_EQ(Link.ProcessExitCode, 3u);
    EXPECT_EQ(Output, "bye\n");
    ExpectOfflineAndClean();
    // Sending to a script that is gone is silently lost.
    Link.ResumeDebugging();
}

TEST_F(TLinkTest, BadFramesGiveAClearMessageAndLeaveTheLinkOffline)
{
    // A sound message sent behind a bad one. Its arrival shows that the reader kept its place in
    // the stream.
    const QString valid = Frame(R"({"command":"watches","watches":["after"]})");
    struct TCase
    {
        const char* What;
        QString Sent;
        const char* Error;
        // Unreadable streams end the session; skipped messages leave it to the script.
        bool Killed;
    };
    // The first four inputs break the framing itself, so the link cannot tell where the next
    // message starts and ends the script. The others except the last have a correct length and
    // faulty content, which can be skipped. In the last one the script ends after 6 of the
    // announced 100 bytes, which are {"comm.
    const std::vector<TCase> cases = {
        {"a negative length", "-5\n", "the frame length -5 lies outside 0 to 67108864 bytes", true},
        {"a huge length", "99999999999\n", "lies outside 0 to 67108864", true},
        {"a length that is no number", "abc\n{}", "'abc' is not a valid integer value", true},
        {"no length line at all", QString(30, 'x'), "does not start with its length", true},
        {"a text that is not JSON", Frame("hello") + valid, "it is not JSON", false},
        {"JSON that is no object", Frame("[1,2]") + valid, "it is not a JSON object", false},
        {"no command", Frame(R"({"watches":[]})") + valid, R"(it lacks the member "command")",
         false},
        {"a break without its call stack",
         Frame(R"({"command":"broken","watches":[],"args":{"lineNo":1,"fileName":"a"}})") + valid,
         R"(it lacks the member "callstack")", false},
        {"a call-stack entry without its line",
         Frame(R"({"command":"broken","watches":[],"callstack":[{"fileName":"a","name":"f"}],)"
               R"("args":{"lineNo":1,"fileName":"a"}})") +
             valid,
         R"(it lacks the member "lineNo")", false},
        {"watch values that are no list", Frame(R"({"command":"watches","watches":"x"})") + valid,
         R"(its member "watches" has the wrong type)", false},
        {"a script that dies in the middle of a frame", "100\n{\"comm",
         "ended in the middle of a message (6 of 100 bytes received)", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // The same link runs each case in turn, so the results of the previous session are
        // cleared. Terminations matters most, because WaitForEnd looks at nothing else.
        Log.clear();
        Errors.clear();
        Terminations = 0;
        // The fake waits just in the cases where the link is expected to kill it. If it ended by
        // itself there, the exit code could not show who ended the session.
        ASSERT_EQ(StartFake(Plan({c.Sent}, c.Killed)), TDravoStartResult::dsrConnected);
        ASSERT_TRUE(WaitForEnd()) << Output.toStdString();
        ASSERT_EQ(Errors.size(), 1) << Errors.join('\n').toStdString();
        EXPECT_TRUE(Errors[0].contains(c.Error)) << Errors[0].toStdString();
        // KilledExitCode means the link stopped the script; 0 is the fake's own ending.
        EXPECT_EQ(Link.ProcessExitCode, c.Killed ? TIDEProcess::KilledExitCode : 0u);
        // A skipped message does not stop the reader: the next one still arrives.
        if (!c.Killed && c.Sent.endsWith(valid)) {
            // The faulty message leaves no trace here; it is reported through Errors alone.
            EXPECT_EQ(Log, QStringList({"start", "watches after"}));
        }
        EXPECT_EQ(Terminations, 1);
        ExpectOfflineAndClean();
    }
}

TEST_F(TLinkTest, EventsAreHandledInArrivalOrderOneAtATime)
{
    // The first handler runs a nested event loop while the later frames arrive.
    const QString broken =
        Frame(R"({"command":"broken","watches":["b"],"callstack":[{"lineNo":4,"fileName":"/m.py",)"
              R"("name":"f"}],"args":{"lineNo":4,"fileName":"/m.py"}})");
    // Four writes, the last with two frames in it. The unknown command "other" is passed over
    // without an error, and the frame behind it in the same write is still handled.
    const QStringList sends = {Frame(R"({"command":"watches","watches":["1"]})"), broken,
                               Frame(R"({"command":"watches","watches":["2"]})"),
                               Frame(R"({"command":"other"})") +
                                   Frame(R"({"command":"watches","watches":["3"]})")};
    // depth counts the handler calls that are active at the moment, and deepest keeps the highest
    // count. A second event handled inside the first handler's nested loop would raise it to 2.
    int depth = 0;
    int deepest = 0;
    // Replaces the handler from SetUp, so it has to write the Log entry itself.
    Link.OnWatchValues = [&](TDravoConnection*, const QStringList& aValues) {
        deepest = std::max(deepest, ++depth);
        Log << "watches " + aValues.join(',');
        // The writes are 0.1 s apart, so the later ones arrive within these 500 ms, while the
        // first handler is still active. They must be queued and not handled from within it.
        if (aValues == QStringList{"1"})
            QTest::qWait(500);
        --depth;
    };
    ASSERT_EQ(StartFake(Plan(sends, true, 0, 0.1)), TDravoStartResult::dsrConnected);
    // Five entries are the start, three sets of watch values and one break.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Log.size() == 5; }, 20000))
        << Log.join('|').toStdString() << Errors.join('|').toStdString();
    EXPECT_EQ(Log, QStringList({"start", "watches 1", "broken m.py:4", "watches 2", "watches 3"}));
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(Errors, QStringList());
    // Watch values received after the break do not end it; nothing has resumed the script.
    EXPECT_TRUE(Link.IsBroken());
    // A reset ends the session the usual way.
    Link.Terminate();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Link.ProcessExitCode, TIDEProcess::KilledExitCode);
    ExpectOfflineAndClean();
}

TEST_F(TLinkTest, ARetryAfterAHalfConnectionConnectsOnlyTheMissingChannel)
{
    // The event port opens a second after the command port, which accepts only once: a retry
    // that reconnected the command channel would be refused.
    ASSERT_EQ(
        StartFake(Plan({Frame(R"({"command":"watches","watches":["go seen"]})")}, false, 1.0)),
        TDravoStartResult::dsrConnected);
    // This plan does not wait, so the fake ends right after its one write. The message must be
    // delivered although its sender may already be gone.
    ASSERT_TRUE(WaitForEnd());
    // The fake writes only after it read "go" on its one command connection.
    EXPECT_EQ(Log, QStringList({"start", "watches go seen"}));
}

TEST_F(TLinkTest, StartFailuresAreClearAndLeaveNothingRunning)
{
    WriteFile(Path("main.py"), "print('never')\n");
    // These scripts stand in for interpreters that fail in different ways. In silent.sh, exec puts
    // sleep in the place of the shell, so stopping the started process leaves no sleeper behind.
    WriteFile(Path("not-python.sh"), "#!/bin/sh\necho this is not python\nexit 3\n", true);
    WriteFile(Path("old-python.sh"), "#!/bin/sh\nexit 17\n", true);
    WriteFile(Path("silent.sh"), "#!/bin/sh\nexec sleep 30\n", true);
    struct TCase
    {
        const char* What;
        QString Interpreter;
        bool Warning;
        // Fragments that must all appear in the message. None of the lists is empty, so a start
        // that throws nothing leaves the message empty and fails the case.
        QStringList Texts;
        // NoExitCode stands where no process came to run. A program that ended by itself keeps its
        // own code, and ConnectFailedExitCode marks one that was still running when the link gave
        // up.
        std::uint32_t ExitCode;
    };
    const std::vector<TCase> cases = {
        {"no interpreter",
         "",
         false,
         {"xxx MS_SET_PYTHON_INTERPRETER"},
         TDravoConnection::NoExitCode},
        {"a program that is missing",
         Path("missing"),
         false,
         {"Can not run specified executable:\n\r'"},
         TDravoConnection::NoExitCode},
        {"a program that ends at once",
         "/bin/true",
         false,
         {"Can not connect to Debugger!\r\n", "ended with exit code 0 before it accepted"},
         0},
        {"a shell script",
         Path("not-python.sh"),
         false,
         {"ended with exit code 3", "this is not python"},
         3},
        {"an interpreter the script refuses",
         Path("old-python.sh"),
         true,
         {"Sorry! The debugger doesn't seem to support this version of Python interpreter. "
          "Currently supported versions are CPython 3.8 and later.\r\n\r\nYou may want to "
          "resort to 'Execute Without Debugger' command."},
         TDravoConnection::UnsupportedExitCode},
        {"a program that never listens",
         Path("silent.sh"),
         false,
         {"Can not connect to Debugger!\r\nConnection refused"},
         TDravoConnection::ConnectFailedExitCode},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QString message;
        bool warning = false;
        try {
            Link.InitProcess(Launch(c.Interpreter, DravoScript(), Path("main.py")));
        } catch (const EDravoWarning& e) {
            warning = true;
            message = e.Message();
        } catch (const EDravoStartError& e) {
            message = e.Message();
        }
        EXPECT_EQ(warning, c.Warning);
        for (const QString& text : c.Texts)
            EXPECT_TRUE(message.contains(text)) << message.toStdString();
        EXPECT_EQ(Link.ProcessExitCode, c.ExitCode);
        // The state differs between a program that could not be started and one that ended, so the
        // test just rules out a running one.
        EXPECT_NE(Link.Process().State(), isRunning);
        // A failed start is reported by the exception alone; the termination handler is kept for
        // sessions that had begun.
        EXPECT_EQ(Terminations, 0);
        ExpectOfflineAndClean();
    }
}

TEST_F(TLinkTest, APortTakenByAnotherProgramIsNamed)
{
    // Offset 0 takes the command port and offset 1 the event port. Either one must prevent the
    // start, and the message has to name the one that is taken.
    for (const int offset : {0, 1}) {
        SCOPED_TRACE(offset);
        TDravoLaunch launch = Launch(MachinePython(), DravoScript(), Path("main.py"));
        // Declared inside the loop, so the port is given up again at the end of each round.
        QTcpServer other;
        ASSERT_TRUE(other.listen(QHostAddress::LocalHost, quint16(launch.Port + offset)));
        try {
            Link.InitProcess(launch);
            ADD_FAILURE() << "started";
        } catch (const EDravoStartError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Can not run the debugger: port %1 on 127.0.0.1 "
                                                  "is already in use by another program.\r\n"
                                                  "Choose another port in the debugger options, "
                                                  "or end the program that uses it.")
                                       .arg(launch.Port + offset));
        }
        // Still ready, not ended: the ports are checked before the process is started.
        EXPECT_EQ(Link.Process().State(), isReady);
        ExpectOfflineAndClean();
    }
}

TEST_F(TLinkTest, AResetDuringTheConnectLoopCancelsItQuietly)
{
    WriteFile(Path("silent.sh"), "#!/bin/sh\nexec sleep 30\n", true);
    // The timer can fire only if InitProcess processes events while it tries to connect. At 500 ms
    // it falls well inside the roughly 3.2 s of attempts, and the script sleeps for 30 s, so the
    // start can neither succeed nor fail before that.
    QTimer::singleShot(500, &Link, [this] { Link.Terminate(); });
    // A cancelled start is a return value, not an exception, so the caller has no error to show.
    // Neither the start nor the termination handler runs.
    EXPECT_EQ(Link.InitProcess(Launch(Path("silent.sh"), DravoScript(), Path("main.py"))),
              TDravoStartResult::dsrCancelled);
    EXPECT_EQ(Terminations, 0);
    EXPECT_EQ(Log, QStringList());
    EXPECT_EQ(Link.ProcessExitCode, TIDEProcess::KilledExitCode);
    ExpectOfflineAndClean();
}

TEST_F(TLinkTest, AnInterpreterSlowToStartIsWaitedForBeyondTheNineAttempts)
{
    // Nine attempts take about 3.2 s; a loaded machine can take longer to start Python.
    WriteFile(Path("main.py"), "print('started late')\n");
    // The 4 s delay outlasts the nine attempts, so the link must go on trying while the process is
    // alive. exec keeps the process id and hands over Python's exit code, and "$@" passes the
    // script, port and module on unchanged.
    WriteFile(Path("slow-python.sh"),
              QStringLiteral("#!/bin/sh\nsleep 4\nexec %1 \"$@\"\n").arg(MachinePython()).toUtf8(),
              true);
    ASSERT_EQ(Link.InitProcess(Launch(Path("slow-python.sh"), DravoScript(), Path("main.py"))),
              TDravoStartResult::dsrConnected);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Link.ProcessExitCode, 0u);
    EXPECT_EQ(Output, "started late\n");
}

TEST(DravoShell, GreetsAnswersEachLineAndCanBeCancelled)
{
    TDravoShell shell;
    // The shell adds ShellPortOffset to the port it gets. Subtracting it first makes the shell
    // land on the port that was found free.
    const int port = FreePortPair() - TDravoShell::ShellPortOffset;
    shell.TryInitForShellUsage(MachinePython(), DravoScript(), port);
    EXPECT_TRUE(shell.IsConnected());
    // Starting the shell already produces output: the greeting, which begins with the
    // interpreter's version. It is read here so that the answer to the next line stands alone.
    EXPECT_TRUE(shell.GetOutput().startsWith(PythonVersionOf(MachinePython()) + '.'));
    EXPECT_FALSE(shell.TryEval("6 * 7"));
    EXPECT_EQ(shell.GetOutput(), "42\n");

    // A line that never finishes: the window stays usable and the user can give up on it.
    shell.TryEval("import time; time.sleep(60)");
    // The timer is set before GetOutput, which waits for the answer. It has to process events
    // meanwhile, or the cancel would not run until the 60 s sleep was over.
    QTimer::singleShot(300, &shell, [&] { shell.CancelOutput(); });
    try {
        shell.GetOutput();
        ADD_FAILURE() << "answered";
    } catch (const EDravoShellError& e) {
        EXPECT_EQ(e.Message(), "Shell process is dead! Will start a new shell..");
    }
    // Cancelling ends the shell process itself, so a new shell has to be started before the next
    // line.
    EXPECT_FALSE(shell.IsConnected());
}

TEST(DravoShell, AnInterpreterThatIsNotPythonIsReported)
{
    TDravoShell shell;
    try {
        // /bin/true ends at once without listening, so the connection is refused. The message has
        // to give both the socket error and the early exit, since the refusal alone would not
        // explain the cause.
        shell.TryInitForShellUsage("/bin/true", DravoScript(),
                                   FreePortPair() - TDravoShell::ShellPortOffset);
        ADD_FAILURE() << "connected";
    } catch (const EDravoShellError& e) {
        EXPECT_TRUE(e.Message().startsWith(
            "Cannot connect to the shell process! Details: ESocketError - Connection refused"))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("the shell process ended with exit code 0"));
    }
    EXPECT_FALSE(shell.IsConnected());
}

TEST(DravoShell, AShellSlowToStartIsTriedAgainUntilItAccepts)
{
    // The first connect comes 2 s after the start; a loaded machine can take longer.
    QTemporaryDir dir;
    const QString wrapper = dir.filePath("slow-python.sh");
    QFile file(wrapper);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The 3 s delay goes past the first connect at 2 s, so that attempt must fail and a later one
    // succeed. As exec replaces the wrapper, the shell's process is Python itself.
    file.write(
        QStringLiteral("#!/bin/sh\nsleep 3\nexec %1 \"$@\"\n").arg(MachinePython()).toUtf8());
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    TDravoShell shell;
    shell.TryInitForShellUsage(wrapper, DravoScript(),
                               FreePortPair() - TDravoShell::ShellPortOffset);
    EXPECT_TRUE(shell.IsConnected());
    EXPECT_TRUE(shell.GetOutput().startsWith(PythonVersionOf(MachinePython()) + '.'));
    // A late connection has to work as fully as a prompt one, so a line is evaluated as well.
    EXPECT_FALSE(shell.TryEval("6 * 7"));
    EXPECT_EQ(shell.GetOutput(), "42\n");
}
