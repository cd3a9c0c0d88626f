// The embedded interpreter and the type bridge, driven by real Python code.
#include "EngineTestSupport.h"

#include "Platform/Exception.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <thread>
#include <vector>

namespace {

// A class as scripts meet them: properties of the kinds the bridge knows and one it does not,
// overloads, a method that raises, a signal and members Python must not see.
class TSample : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(bool Enabled MEMBER Enabled)
    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(double Ratio MEMBER Ratio)
    Q_PROPERTY(int Fixed READ Fixed)
    Q_PROPERTY(TSample* Child READ Child)

public:
    // Being invokable, the constructor is visible to the meta-object, which is what lets a script
    // write velmorlib_core.TSample().
    Q_INVOKABLE TSample() = default;

    int Count() const { return fCount; }
    void SetCount(int Value) { fCount = Value; }
    int Fixed() const { return 7; }
    // Null until SetChild is called; a script then sees None.
    TSample* Child() const { return fChild; }

    // The two overloads take the same number of arguments, so the bridge must choose by type: (2,
    // 3) gives 5, ('a', 'b') gives "ab", and (1, 'a') fits neither and is refused.
    Q_INVOKABLE int Add(int A, int B) { return A + B; }
    Q_INVOKABLE QString Add(const QString& A, const QString& B) { return A + B; }
    Q_INVOKABLE QString Echo(const QString& S) { return S; }
    // Counts UTF-16 units, so a character outside the basic plane counts as two where Python's
    // len() says one.
    Q_INVOKABLE int Units(const QString& S) { return int(S.size()); }
    Q_INVOKABLE QString Repeat(int N) { return QString(N, QLatin1Char('x')); }
    Q_INVOKABLE bool Negate(bool B) { return !B; }
    // Uses Other without a check. That holds because the bridge refuses None as an argument before
    // the call is made.
    Q_INVOKABLE QString NameOf(TSample* Other) { return Other->objectName(); }
    Q_INVOKABLE QString Describe() { return QStringLiteral("sample"); }
    // The exception must not leave through the interpreter's C code; the bridge turns it into a
    // Python error that carries this message.
    Q_INVOKABLE void Fail(const QString& Message) { throw Exception(Message); }
    // Keeps a bare pointer and takes no ownership, so the caller has to keep the child alive for
    // as long as it is read.
    Q_INVOKABLE void SetChild(TSample* Value) { fChild = Value; }

    bool Enabled = false;
    QString Caption;
    // The kind of property that the bridge cannot convert; the default appears in the error text
    // expected for s.Ratio.
    double Ratio = 0.5;

signals:
    void Changed();

protected:
    // Invokable but protected: the meta-object lists it, so the bridge has to look at the access
    // level to keep it from scripts.
    Q_INVOKABLE void Hidden() {}

private:
    int fCount = 0;
    TSample* fChild = nullptr;
};

class TSampleChild : public TSample
{
    Q_OBJECT

public:
    // Not an override, as Describe is not virtual. The answer "child" depends on the bridge
    // searching the object's own class before its ancestors.
    Q_INVOKABLE QString Describe() { return QStringLiteral("child"); }
};

// Has no invokable constructor, so the bridge can declare the class but must refuse to create an
// object of it.
class TNoConstructor : public QObject
{
    Q_OBJECT
};

class Bridge : public EngineFixture
{
protected:
    void SetUp() override
    {
        // Must run first: it sets the engine and creates the module that the declarations below
        // add their names to.
        EngineFixture::SetUp();
        sample = std::make_unique<TSample>();
        sample->setObjectName("first");
        // The engine gets a bare pointer and the fixture keeps the ownership. Each test has a new
        // object, with the values that its expectations start from.
        engine->DeclareGlobal("s", sample.get());
        engine->DeclareClass(&TNoConstructor::staticMetaObject);
        // The interpreter lives on from test to test, so the name is imported again each time;
        // otherwise "s" would still mean the previous test's object, which is gone.
        Run("from velmorlib_core import s");
    }

    std::unique_ptr<TSample> sample;
};

} // namespace

TEST_F(Bridge, TheInterpreterIsIsolatedFromTheUsersEnvironment)
{
    Run("import sys, os");
    // A real interpreter, so that code that starts sys.executable never starts the IDE.
    EXPECT_EQ(Value("os.access(sys.executable, os.X_OK) and "
                    "os.path.basename(sys.executable).startswith('python3')"),
              "True");
    // The IDE's own library comes before the standard library (the scripting service, when it
    // ran in this process, put the plug-in folders in front of both).
    EXPECT_EQ(Value("sys.path.index('" VELMOR_BUILD_ROOT "/internal_python') < "
                    "sys.path.index(os.path.dirname(os.__file__))"),
              "True");
    // Isolated mode leaves out the PYTHON* environment variables and the user's site folder, so
    // the settings of a Python installed by the user cannot change this one.
    EXPECT_EQ(Value("(sys.flags.isolated, sys.flags.ignore_environment)"), "(1, 1)");
    // Nothing waits for input that can never come, even after a script called exit().
    Run("exit()");
    EXPECT_EQ(Run("try:\n    input()\nexcept EOFError:\n    print('eof')\n"), "eof\n");
}

TEST_F(Bridge, EveryExtensionModuleOfTheInterpreterImports)
{
    // Extension modules find the interpreter's C API in the program itself, however it was
    // linked; the test modules reach far into the API, internal functions included.
#ifdef __SANITIZE_ADDRESS__
    // Importing _asyncio leaks a tuple inside the interpreter (3.11), which the leak checker
    // would report at the end of the program.
    Run("skip = {'_asyncio'}");
#else
    Run("skip = set()");
#endif
    // The module name is the part of the file name before the first dot, and the set removes
    // duplicates. Failures are collected instead of ending the loop, so that one run names every
    // module that does not import.
    Run("import importlib, importlib.machinery, os, sys\n"
        "suffixes = tuple(importlib.machinery.EXTENSION_SUFFIXES)\n"
        "folders = [p for p in sys.path if p.endswith('lib-dynload')]\n"
        "names = sorted({f.split('.')[0] for d in folders for f in os.listdir(d)\n"
        "                if f.endswith(suffixes)})\n"
        "failed = []\n"
        "for name in sorted(set(names) - skip):\n"
        "    try:\n"
        "        importlib.import_module(name)\n"
        "    except Exception as e:\n"
        "        failed.append('%s: %s' % (name, e))\n");
    // Guards the next check: if the folder were not found, nothing would be imported and the list
    // of failures would be empty as well.
    EXPECT_EQ(Value("len(folders) == 1 and '_testcapi' in names and '_ctypes' in names"), "True");
    EXPECT_EQ(Value("failed"), "[]");
    EXPECT_EQ(Value("__import__('ctypes').pythonapi.Py_IsInitialized()"), "1");
}

TEST_F(Bridge, RunningAndEvaluatingText)
{
    EXPECT_TRUE(engine->Exec(""));
    EXPECT_TRUE(engine->Exec("a = 1\r\nb = a + 1\r\n"));
    EXPECT_EQ(Value("b"), "2");
    // What a run prints is handed on in one piece when the run ends.
    QStringList pieces;
    // Replaces the fixture's handler to see the separate deliveries. It is put back before Value
    // or Run is used again, since both read Output.
    engine->OnOutput = [&pieces](const QString& aData) { pieces << aData; };
    engine->Exec("print('word')\nprint('more', file=sys.stderr)");
    EXPECT_EQ(pieces, QStringList({"word\nmore\n"}));
    engine->OnOutput = [this](const QString& aData) { Output += aData; };

    Output.clear();
    // Exec answers true although the text does not compile. The error is told through the output
    // alone, so a caller must not take true to mean that the script had no errors.
    EXPECT_TRUE(engine->Exec("def f(:\n"));
    EXPECT_THAT(Output.toStdString(), ::testing::HasSubstr("SyntaxError"));
    EXPECT_EQ(Value("1 +"), "<error>");
    EXPECT_THAT(Output.toStdString(), ::testing::HasSubstr("SyntaxError"));
    EXPECT_EQ(engine->EvalStr("'caf\\u00e9' * 2"), QString::fromUtf8("café"
                                                                     "café"));
    EXPECT_EQ(engine->EvalStr("undefined_name"), "");
}

TEST_F(Bridge, SystemExitNeverEndsTheProgram)
{
    // Three ways to the same exception. Left to the interpreter's default handling it would end
    // the whole process; here it counts as a normal end of the run and is merely printed.
    for (const char* code : {"exit(3)", "import sys; sys.exit('bye')", "raise SystemExit"}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(engine->Exec(code));
    }
    EXPECT_EQ(Run("exit(3)"), "SystemExit: 3\n");
    EXPECT_EQ(Run("raise SystemExit"), "SystemExit: None\n");
    EXPECT_EQ(Value("s.Count"), "0");
}

TEST_F(Bridge, PropertiesAndMethodsAreFoundByNameIgnoringCase)
{
    sample->Caption = "hello";
    // hasattr() and getattr() with a default swallow AttributeError and nothing else, so a failed
    // lookup has to raise an error of that kind. Public members inherited from QObject, such as
    // deleteLater and objectName, are also expected to be missing.
    const struct
    {
        const char* Expression;
        const char* Expected;
    } cases[] = {
        {"s.Count", "0"},
        {"s.COUNT", "0"},
        {"s.caption", "hello"},
        {"s.Enabled", "False"},
        {"s.Fixed", "7"},
        {"s.Child", "None"},
        {"s.add(2, 3)", "5"},
        {"s.ADD('a', 'b')", "ab"},
        {"s.Negate(False)", "True"},
        {"s.Echo(b'bytes')", "bytes"},
        {"type(s).__name__", "TSample"},
        {"hasattr(s, 'Count')", "True"},
        {"hasattr(s, 'nothing')", "False"},
        {"getattr(s, 'nothing', 'default')", "default"},
        {"hasattr(s, '__len__')", "False"},
        {"hasattr(s, 'Hidden')", "False"},
        {"hasattr(s, 'Changed')", "False"},
        {"hasattr(s, 'deleteLater')", "False"},
        {"hasattr(s, 'objectName')", "False"},
        {"repr(s.Add).startswith('<native method TSample.Add')", "True"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(c.Expression), c.Expected) << c.Expression << Output.toStdString();
}

TEST_F(Bridge, AClassOwnMembersComeBeforeItsAncestors)
{
    TSampleChild child;
    engine->DeclareGlobal("c", &child);
    Run("from velmorlib_core import c");
    EXPECT_EQ(Value("c.Describe()"), "child");
    EXPECT_EQ(Value("c.Add(1, 1)"), "2");
    EXPECT_EQ(Value("s.NameOf(s)"), "first");
    child.setObjectName("second");
    // A descendant is accepted where the method asks for a TSample pointer.
    EXPECT_EQ(Value("s.NameOf(c)"), "second");
}

TEST_F(Bridge, AssignmentsConvertOrRefuse)
{
    // The rows run in order on one object, and the checks after the loop depend on it. Python's
    // bool is a kind of int, so True is taken for Count, but 1 is not taken for Enabled. 2**40 is
    // over the int limit of 2147483647.
    const struct
    {
        const char* Statement;
        const char* Error; // "" when it succeeds
    } cases[] = {
        {"s.count = 12", ""},
        {"s.Enabled = True", ""},
        {"s.Caption = 'caf\\u00e9'", ""},
        {"s.Caption = b'bytes too'", ""},
        {"s.NotThere = 1", ""},
        {"s.Count = True", ""},
        {"s.Enabled = 1", "Invalid class typecast"},
        {"s.Count = 'x'", "Invalid class typecast"},
        {"s.Caption = 3", "Invalid class typecast"},
        {"s.Count = 1.5", "ValueFromPyobject doesn't know how to handle 1.5"},
        {"s.Count = None", "ValueFromPyobject doesn't know how to handle None"},
        {"s.Count = 2**40", "integer out of range: 1099511627776"},
        {"s.Fixed = 1", "Property \"Fixed\" is read-only"},
        {"del s.Count", "cannot be deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Statement);
        const QString printed = Run(c.Statement);
        if (*c.Error) {
            EXPECT_THAT(printed.toStdString(), ::testing::HasSubstr("delPython internal FAIL: "));
            EXPECT_THAT(printed.toStdString(), ::testing::HasSubstr(c.Error));
        } else {
            EXPECT_EQ(printed, "");
        }
    }
    // Count went to 12 and then, through True, to 1. The refused assignments after that, like
    // those to Enabled and Caption, must leave the last accepted value in place.
    EXPECT_EQ(sample->Count(), 1);
    EXPECT_TRUE(sample->Enabled);
    EXPECT_EQ(sample->Caption, "bytes too");
}

TEST_F(Bridge, BadCallsGetClearErrorsAndTheSessionGoesOn)
{
    const struct
    {
        const char* Code;
        // A wrong number of arguments is reported with the signature that was needed and the types
        // that were given; the right number with types that fit no overload is reported as a
        // method not found.
        const char* Error;
    } cases[] = {
        {"s.Nope", "xxx field lookup failed for TSample.Nope"},
        {"s.Ratio", "xxx WrapValue NOT IMPLEMENTED for \"0.5\" (4) (tkFloat)"},
        {"s.Add(1)", "Error invoking native method \"Add\" (Possible cause: wrong parameters; "
                     "Needed func(int,int) but given func(tkInteger)). Details: Parameter count "
                     "mismatch"},
        {"s.Add(1, 2, 3)", "Needed func(int,int) but given func(tkInteger,tkInteger,tkInteger)"},
        {"s.Add(1, 'a')", "Method \"Add\" not found!"},
        {"s.Echo(None)", "xxx PyObjectToTValue: unsupported type \"NoneType\""},
        {"s.NameOf(None)", "xxx PyObjectToTValue: unsupported type \"NoneType\""},
        {"s.Echo(1.0)", "unsupported type \"float\""},
        {"s.Repeat(2**31)", "integer out of range"},
        {"s.Echo(text='a')", "Native methods take no keyword arguments"},
        {"s.Fail('broken on purpose')", "delPython internal FAIL: broken on purpose"},
        {"velmorlib_core.TNoConstructor()", "TNoConstructor cannot be constructed from Python"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        const QString printed = Run(c.Code);
        EXPECT_THAT(printed.toStdString(), ::testing::HasSubstr(c.Error));
        // The class of the error is part of the printed traceback, which shows that it comes from
        // the bridge's own module and is not a bare Python exception.
        EXPECT_THAT(printed.toStdString(), ::testing::HasSubstr("velmorlib_core.Native"));
    }
    // A native error that ends a run makes it fail; one the script catches does not.
    EXPECT_FALSE(engine->Exec("s.Fail('x')"));
    EXPECT_FALSE(engine->Exec("s.Nope"));
    // Catching it as RuntimeError works, so scripts need not import the bridge's error class to
    // handle a native failure.
    EXPECT_TRUE(engine->Exec("try:\n    s.Fail('x')\nexcept RuntimeError as e:\n    caught = "
                             "str(e)\n"));
    EXPECT_EQ(Value("caught"), "delPython internal FAIL: x");
    EXPECT_EQ(Value("s.Add(20, 22)"), "42");
}

// A write of megabytes reaches the output in pieces (the window has its turns between them),
// and no character is cut in two at a piece's end, whatever the text's width or form.
TEST_F(Bridge, LargeWritesArriveInPiecesOfWholeCharacters)
{
    Run("import sys");
    // The texts differ in how many bytes Python stores for a character, and two cases are bytes.
    // Characters of different widths alternate in the mixed ones, so a cut at a fixed number of
    // bytes would soon fall inside a character.
    const struct
    {
        const char* Write;
        QString Expected;
    } cases[] = {
        {"'ab' * 100000", QString("ab").repeated(100000)},
        {"'\u00e9\u4e2d' * 70000", QString::fromUtf8("\u00e9\u4e2d").repeated(70000)},
        {"'x\U0001F600' * 50000", QString::fromUtf8("x\U0001F600").repeated(50000)},
        {"('x\u00e9\U0001F600' * 40000).encode()",
         QString::fromUtf8("x\u00e9\U0001F600").repeated(40000)},
        {"bytearray(b'y' * 150000)", QString(150000, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Write);
        QStringList pieces;
        engine->OnOutput = [&pieces](const QString& aData) { pieces << aData; };
        // In a run, as a shell line or a plug-in writes it.
        engine->Exec(QStringLiteral("n = sys.stdout.write(%1)").arg(c.Write));
        // With a single piece the comparison below would prove nothing about the places where the
        // text is cut.
        EXPECT_GT(pieces.size(), 1);
        EXPECT_EQ(pieces.join(QString()), c.Expected);
        EXPECT_FALSE(pieces.join(QString()).contains(QChar::ReplacementCharacter));
    }
    engine->OnOutput = [this](const QString& aData) { Output += aData; };
    // Still the result of the last pass: the write of a bytearray of 150000 bytes answers its
    // whole length, although the text was handed on in pieces.
    EXPECT_EQ(Value("n"), "150000");
    EXPECT_THAT(Run("sys.stdout.write(5)").toStdString(),
                ::testing::HasSubstr("TypeError: write() argument must be str or bytes, not int"));
}

// What a thread of a script prints reaches the output on the main thread, after the run too.
TEST_F(Bridge, OutputOfAScriptsThreadReachesTheMainThread)
{
    std::vector<std::thread::id> threads;
    QString text;
    engine->OnOutput = [&](const QString& aData) {
        threads.push_back(std::this_thread::get_id());
        text += aData;
    };
    engine->Exec("import threading\n"
                 "t = threading.Thread(target=lambda: print('from a thread'))\n"
                 "t.start(); t.join()\n");
    // Lets the main thread handle output that the other thread left waiting for it; without this
    // the text might not have arrived when it is checked.
    QCoreApplication::processEvents();
    engine->OnOutput = [this](const QString& aData) { Output += aData; };
    EXPECT_EQ(text, "from a thread\n");
    for (const std::thread::id& thread : threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(Bridge, ObjectsMadeFromPythonAndObjectResults)
{
    EXPECT_EQ(Run("r = velmorlib_core.TSample()\nprint(r.Echo('made'))\n"), "made\n");
    TSample child;
    child.setObjectName("kid");
    sample->SetChild(&child);
    // The pointer that the property returns is wrapped on its way out, and the next line passes
    // that wrapper back in as an argument.
    EXPECT_EQ(Value("s.Child.Describe()"), "sample");
    EXPECT_EQ(Value("s.NameOf(s.Child)"), "kid");
}

TEST_F(Bridge, AWrapperOfAFreedObjectRaisesInsteadOfTouchingIt)
{
    auto doomed = std::make_unique<TSample>();
    // The wrapper and the bound method m are both made while the object is alive, so each has to
    // notice by itself that it has gone.
    engine->DeclareGlobal("d", doomed.get());
    Run("from velmorlib_core import d\nm = d.Add\n");
    doomed.reset();
    // Reading, writing, calling, calling through a method fetched earlier and passing as an
    // argument are separate ways into the bridge, and each needs its own check that the object
    // still exists.
    for (const char* code : {"d.Count", "d.Count = 3", "d.Add(1, 2)", "m(1, 2)", "s.NameOf(d)"}) {
        SCOPED_TRACE(code);
        EXPECT_THAT(Run(code).toStdString(), ::testing::HasSubstr("object destroyed"));
    }
    // The text form has to work without the native object, or an error message that shows the
    // wrapper would fail in turn.
    EXPECT_EQ(Value("repr(d).startswith('<velmorlib_core.TSample object')"), "True");
}

TEST_F(Bridge, ReferenceCountsStayTheSameOverManyCalls)
{
    // One reference lost or kept too long per call would move a count by about 10000, far beyond
    // chance. The missing attribute is included because error paths have references of their own
    // to release.
    const QString printed = Run(R"(
import sys
text = 'some text'
before = (sys.getrefcount(s), sys.getrefcount(text), sys.getrefcount(velmorlib_core.TSample))
for i in range(10000):
    s.Count
    s.Caption = text
    s.Caption
    s.Echo(text)
    s.Add(i, 1)
    s.Child
    s.NameOf(s)
    hasattr(s, 'missing')
after = (sys.getrefcount(s), sys.getrefcount(text), sys.getrefcount(velmorlib_core.TSample))
print(before == after, before, after)
)");
    EXPECT_TRUE(printed.startsWith("True")) << printed.toStdString();
}

TEST_F(Bridge, LongAndNonBmpTextCrossesBothWaysUnchanged)
{
    // 10 MB each way.
    EXPECT_EQ(Value("len(s.Repeat(10 * 1024 * 1024))"), "10485760");
    EXPECT_EQ(Value("s.Units('y' * (10 * 1024 * 1024))"), "10485760");
    Run("big = '\\U0001F600' * (1024 * 1024) + '\\u00e9' * 10\ns.Caption = big\n");
    // Each of the 1048576 emoji takes two UTF-16 units and each of the ten accented letters one,
    // which makes 2097162.
    EXPECT_EQ(sample->Caption.size(), 2 * 1024 * 1024 + 10);
    EXPECT_EQ(Value("s.Caption == big"), "True");
    // Python counts code points, native text UTF-16 units.
    EXPECT_EQ(Value("(len('a\\U0001F600b'), s.Units('a\\U0001F600b'))"), "(3, 4)");
    // A lone surrogate survives the trip both ways.
    EXPECT_EQ(Value("s.Echo('x\\ud800y') == 'x\\ud800y'"), "True");
    // Text that starts with a zero character shows that it is passed with its length and not up to
    // a terminator.
    EXPECT_EQ(Value("s.Echo('\\x00\\xff\\u0100') == '\\x00\\xff\\u0100'"), "True");
}

TEST_F(Bridge, DeepRecursionIsReportedAndTheSessionLives)
{
    EXPECT_TRUE(engine->Exec("def f(n):\n    return f(n + 1)\n"));
    EXPECT_THAT(Run("f(0)").toStdString(), ::testing::HasSubstr("RecursionError"));
    // Through the bridge as well.
    EXPECT_TRUE(engine->Exec("def g(n):\n    s.Add(n, 1)\n    return g(n + 1)\n"));
    // Each level also goes through a native call, so the error has to come back out through the
    // bridge, which must still answer afterwards.
    EXPECT_THAT(Run("g(0)").toStdString(), ::testing::HasSubstr("RecursionError"));
    EXPECT_EQ(Value("s.Add(1, 1)"), "2");
}

TEST_F(Bridge, PythonThreadsRunWhileTheIdeIsIdle)
{
    Run("import threading, time\n"
        "ticks = 0\n"
        "stop = False\n"
        "def work():\n"
        "    global ticks\n"
        "    while not stop:\n"
        "        ticks += 1\n"
        "        time.sleep(0.001)\n"
        "t = threading.Thread(target=work)\n"
        "t.start()\n");
    // Native code runs and the interpreter is not entered; the thread keeps counting.
    const int before = Value("ticks").toInt();
    // Runs Qt's event loop without entering Python. The thread can count meanwhile only if the
    // engine lets go of the interpreter lock between runs.
    QTest::qWait(300);
    const int after = Value("ticks").toInt();
    // The loop ends only when it sees this flag, so it is set before the join, which would
    // otherwise wait forever.
    Run("stop = True\nt.join()\n");
    EXPECT_GT(after, before);
}

TEST_F(Bridge, EscapeStopsAScriptThatRunsForeverAndKeepsTheSession)
{
    QWidget window;
    window.show();
    // Shorter than the fixture's 2000 ms, so that the handling of long runs has begun well before
    // the key arrives at 400 ms.
    engine->LongRunDelayMs = 100;
    Run("kept = 'still here'");
    int paints = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&paints] { ++paints; });
    ticker.start(10);
    // The key arrives while the script runs: the window's events are still handled.
    QTimer::singleShot(400, &window, [&window] { QTest::keyClick(&window, Qt::Key_Escape); });
    // Blocks until the script ends, which is why the ticker and the key press had to be set up
    // beforehand.
    const QString printed = Run("while True:\n    pass\n");
    EXPECT_THAT(printed.toStdString(), ::testing::HasSubstr("KeyboardInterrupt"));
    EXPECT_GT(paints, 0);
    EXPECT_FALSE(engine->IsRunning());
    EXPECT_EQ(Value("kept"), "still here");
}

TEST_F(Bridge, InputDuringALongScriptIsHeldBack)
{
    QWidget window;
    window.show();
    engine->LongRunDelayMs = 100;
    int clicks = 0;
    // Counts the key presses that reach the window and answers false, so that it watches them
    // without swallowing any.
    struct TCounter : QObject
    {
        int* Count;
        explicit TCounter(int* aCount) : Count(aCount) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                ++*Count;
            return false;
        }
    } counter(&clicks);
    window.installEventFilter(&counter);
    // At 300 ms the script has been running longer than the 100 ms delay, so this key falls in the
    // time when input is held back. The Escape at 500 ms ends the loop, and the count of 0 means
    // that it did not reach the window either.
    QTimer::singleShot(300, &window, [&window] { QTest::keyClick(&window, Qt::Key_A); });
    QTimer::singleShot(500, &window, [&window] { QTest::keyClick(&window, Qt::Key_Escape); });
    Run("while True:\n    pass\n");
    EXPECT_EQ(clicks, 0);
}

TEST_F(Bridge, ADialogThatOpensDuringALongScriptStillTakesItsInput)
{
    QWidget window;
    window.show();
    engine->LongRunDelayMs = 100;
    bool closed = false;
    // The times add up: the dialog opens at 300 ms, its Escape closes it about 100 ms later, and a
    // second Escape after another 100 ms stops the script. The first is spent on the dialog, so
    // the script needs one of its own.
    QTimer::singleShot(300, &window, [&window, &closed] {
        QDialog dialog(&window);
        // Set up before exec(), which does not return until the dialog is closed.
        QTimer::singleShot(100, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        dialog.exec();
        closed = true;
        QTimer::singleShot(100, &window, [&window] { QTest::keyClick(&window, Qt::Key_Escape); });
    });
    EXPECT_THAT(Run("while True:\n    pass\n").toStdString(),
                ::testing::HasSubstr("KeyboardInterrupt"));
    // Set after exec() returns, so it shows that the key really reached the dialog and was not
    // held back or taken as the order to stop the script.
    EXPECT_TRUE(closed);
}

#include "delPython_test.moc"
