#pragma once
// The embedded Python interpreter and the bridge that shows QObjects to Python.
//
// One engine per process (PythonEngine()); the interpreter starts once (LoadDll) and is never
// finalised. Every operation below takes the GIL itself and gives it back before it returns, so
// Python threads run while the IDE is idle. Python code runs on the main thread.
//
// The C++ API:
//   TPythonEngine& e = *PythonEngine();
//   e.LoadDll(folder)            starts the interpreter, folder first on sys.path; raises
//                                EPythonDllImportError when it cannot start
//   e.IsLoaded()
//   e.Exec(code)                 runs statements in "__main__"; a Python error is printed through
//                                OnOutput; false only when a native error ended the run
//   e.Eval(code) -> TPyRef       evaluates an expression; an empty reference after an error
//   e.EvalStr(code)              the same as text ("" after an error)
//   e.DPO(obj)                   a native view of a Python object (TdpObject, TdpDict, TdpList;
//                                dpObjects.h); view->Call({1, "a"}) calls a Python callable
//   e.WrapObject(qobject)        a Python wrapper of a QObject (a new reference)
//   e.DeclareGlobal(name, obj)   publishes a QObject in the module "velmorlib_core"
//   e.OnOutput                   receives everything Python writes once RedirectOutput ran
//   e.RequestInterrupt()         raises KeyboardInterrupt in the script that runs now
//
// The scripting service runs LoadDll, CreateModule("velmorlib_core") and RedirectOutput at
// start-up and publishes the facade as velmorlib_core.ide; wrapping needs the module.
//
// What Python sees of a QObject: its public methods that are no signals (Q_INVOKABLE and public
// slots) and its Q_PROPERTYs, found by name ignoring case, the class's own members before its
// ancestors' (QObject's own are left out). Arguments: int, bool, str, bytes and wrappers (None is
// refused); results: int, bool, str and wrappers, None for no object. Native failures raise
// velmorlib_core.NativeError (a RuntimeError; an unknown name also an AttributeError) with the
// text "delPython internal FAIL: ..."; a wrapper whose object was freed raises it too.
//
// A script that runs longer than LongRunDelayMs keeps the window painted: the engine lets the
// event loop run between Python steps, holding back the user's input, and Escape (or closing a
// window) raises KeyboardInterrupt in the script. The interpreter and its session stay.
#include "Platform/Exception.h"

#include <QPointer>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;
struct QMetaObject;
struct _object;
using PPyObject = _object*;

class TdpObject;

class EPythonError : public Exception
{
public:
    using Exception::Exception;
};

class EPythonDllImportError : public EPythonError
{
public:
    using EPythonError::EPythonError;
};

// An owned reference to a Python object; copies share it. Safe to keep on any thread.
class TPyRef
{
public:
    TPyRef() = default;
    // Takes over a new reference (does not add one).
    static TPyRef Steal(PPyObject aObj);
    // Adds a reference of its own.
    static TPyRef Borrow(PPyObject aObj);
    TPyRef(const TPyRef& aOther);
    TPyRef(TPyRef&& aOther) noexcept : fObj(aOther.fObj) { aOther.fObj = nullptr; }
    TPyRef& operator=(TPyRef aOther) noexcept
    {
        std::swap(fObj, aOther.fObj);
        return *this;
    }
    ~TPyRef();

    PPyObject Get() const { return fObj; }
    explicit operator bool() const { return fObj != nullptr; }
    // Hands the reference to the caller.
    PPyObject Release()
    {
        PPyObject obj = fObj;
        fObj = nullptr;
        return obj;
    }

private:
    PPyObject fObj = nullptr;
};

// Holds the GIL for code that uses the C API directly (the bridge's own sources).
class TPythonLock
{
public:
    TPythonLock();
    ~TPythonLock();
    TPythonLock(const TPythonLock&) = delete;
    TPythonLock& operator=(const TPythonLock&) = delete;

private:
    int fState;
};

class TPythonEngine
{
public:
    TPythonEngine();
    ~TPythonEngine();
    TPythonEngine(const TPythonEngine&) = delete;
    TPythonEngine& operator=(const TPythonEngine&) = delete;

    // Starts the interpreter (once; later calls do nothing): isolated from the user's
    // environment, no signal handlers, sys.executable the real interpreter, aFolder first on
    // sys.path, standard input at its end.
    void LoadDll(const QString& aFolder);
    bool IsLoaded() const { return fLoaded; }
    // The address of an exported symbol of the interpreter library; nullptr when missing and
    // aCanFail is false, else EPythonDllImportError.
    void* Import(const QByteArray& aFuncName, bool aCanFail);

    bool Exec(const QString& aCode);
    TPyRef Eval(const QString& aCode);
    QString EvalStr(const QString& aCode);
    // Calls aMethod of the object that aObjectName names in "__main__" with one text argument
    // (never spliced into source). An error is printed; when aResetOnError names a method, it
    // is called on the object first, so that the object is ready for the next call.
    TPyRef CallMainMethod(const char* aObjectName, const char* aMethod, const QString& aArgument,
                          const char* aResetOnError = nullptr);
    // Whether a result is true in Python; false for an empty reference or a failing test.
    bool IsTrue(const TPyRef& aValue);
    // The module every declared class and global goes to ("velmorlib_core").
    void CreateModule(const QByteArray& aModuleName);
    PPyObject Module() const { return fModule; }
    // sys.stdout and sys.stderr go to OnOutput.
    void RedirectOutput();
    // What Python wrote (from any thread) is handed to OnOutput on the main thread, in pieces:
    // at once outside a run; during a run when a piece has grown large, when the window gets its
    // turn and when the outermost run ends. False with KeyboardInterrupt set when the user
    // stopped the run meanwhile. FlushOutput hands on what waits now (main thread; elsewhere
    // it does nothing).
    bool TakeOutput(PPyObject aData);
    void FlushOutput();
    // The Python type of a class, made once and published in the module under the class name.
    void DeclareClass(const QMetaObject* aClass);
    void DeclareGlobal(const QString& aVarNameInPython, QObject* aObject);
    // A wrapper of the object (None for nullptr), a new reference.
    TPyRef WrapObject(QObject* aObject);
    // The native view that fits the object: TdpDict, TdpList or TdpObject.
    std::unique_ptr<TdpObject> DPO(PPyObject aPythonObject);
    std::unique_ptr<TdpObject> DPO(const TPyRef& aPythonObject);

    // Text of a Python object: str as it is, anything else through str(); "" for nullptr.
    QString ObjectToText(PPyObject aObj);
    // Prints the pending Python error through sys.stderr; a SystemExit is written as
    // "SystemExit: <code>" and never ends the process. Needs the GIL.
    void PrintError();

    std::function<void(const QString& Data)> OnOutput;

    // Asks the running script to stop with KeyboardInterrupt at its next step.
    void RequestInterrupt() { fInterruptRequested = true; }
    // True while Python code runs on the main thread.
    bool IsRunning() const { return fRunDepth > 0; }
    // How long a script runs before the window is kept alive and Escape stops it.
    std::atomic<int> LongRunDelayMs{2000};
    // How long a script runs before the busy cursor shows (never before its first turn).
    static constexpr int BusyCursorDelayMs = 250;

    // Bookkeeping of one entry from the main thread (the bridge's sources use it).
    void EnterRun();
    void LeaveRun();
    // Called between Python steps of a long script (with the GIL): keeps the window alive and
    // raises a requested interrupt. Answers -1 with KeyboardInterrupt set.
    int CheckLongRun();

private:
    void Watchdog();
    bool TakeLargeOutput(PPyObject aData);

    bool fLoaded = false;
    PPyObject fModule = nullptr;
    std::atomic<int> fRunDepth{0};
    std::atomic<long long> fRunStartMs{0};
    std::atomic<bool> fInterruptRequested{false};
    std::atomic<bool> fCheckQueued{false};
    bool fPumping = false;
    bool fBusyCursor = false;
    std::mutex fWatchMutex;
    std::condition_variable fWatchWake;
    bool fStopWatch = false;
    std::thread fWatchThread;
    std::mutex fOutputLock;
    QString fPendingOutput;
    bool fFlushPosted = false;
};

// The engine of the process, made at the first call (the start-up makes it early).
TPythonEngine* PythonEngine();
