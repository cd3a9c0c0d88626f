#pragma once
// The link to the debugger script (dravo.py): the IDE starts it in the current environment's
// interpreter and is the client of two TCP connections on 127.0.0.1, the command channel (port)
// and the event channel (port + 1). Every message is one frame: the decimal length of a text, a
// line feed, the text (compact, pure-ASCII JSON for the debugger).
//
// Everything here runs on the main thread. The event channel is read through readyRead by an
// incremental frame parser; frames are handled one at a time in arrival order, even when a
// handler runs a nested event loop. The link knows nothing of the debugger service: it reads
// what it sends through providers and reports what arrives through callbacks.
#include "Platform/Exception.h"
#include "Utils/uIDEProcess.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QEventLoop;
class QTcpSocket;
class TCommThread;
class TJSONValue;

// The socket layer's failures: not connected, connection refused or lost.
class ESocketError : public Exception
{
public:
    using Exception::Exception;
};

// A frame that cannot be read: its length line is not a number, negative or too large, or the
// line never ends. The stream cannot be resynchronised after one.
class EDravoFrameError : public EConvertError
{
public:
    using EConvertError::EConvertError;
};

// The debugger could not be started or reached; the service shows it as its start error.
class EDravoStartError : public Exception
{
public:
    using Exception::Exception;
};

// The script refused the interpreter; the service shows it as its warning.
class EDravoWarning : public Exception
{
public:
    using Exception::Exception;
};

class EDravoShellError : public Exception
{
public:
    using Exception::Exception;
};

// Splits a byte stream into frames. Feed bytes as they come; Next answers each complete frame
// once, in order. Bounded: a length line longer than MaxLengthLine bytes, or a length outside
// 0..MaxFrameBytes, raises EDravoFrameError, and the reader stays failed from then on.
class TDravoFrameReader
{
public:
    static constexpr qsizetype MaxFrameBytes = 64 * 1024 * 1024;
    static constexpr qsizetype MaxLengthLine = 20;

    void Feed(QByteArrayView aData);
    // False while no complete frame is buffered.
    bool Next(QByteArray& aFrame);
    // Bytes received that do not make a complete frame yet.
    qsizetype PendingBytes() const { return fBuffer.size() - fStart; }
    // The length the frame being received announced, -1 while its length line is incomplete.
    qsizetype ExpectedBytes() const { return fExpected; }
    bool Failed() const { return fFailed; }
    void Clear();

private:
    QByteArray fBuffer;
    qsizetype fStart = 0;
    qsizetype fExpected = -1;
    bool fFailed = false;
};

// One frame: the length line, then the text.
QByteArray MakeFrame(QByteArrayView aText);

// A new session secret: 256 random bits from the system's generator, in hexadecimal.
QByteArray NewSessionSecret();
// The answer to the script's challenge: HMAC-SHA256 of aChallenge keyed with aSecret, in
// hexadecimal.
QByteArray SecretProof(const QByteArray& aSecret, const QByteArray& aChallenge);

// One TCP client connection carrying frames.
class TIPCChannel : public QObject
{
    Q_OBJECT

public:
    explicit TIPCChannel(QObject* aParent = nullptr);
    ~TIPCChannel() override;

    // Connects to aPort on 127.0.0.1 (aHost is kept for messages: Debian's "localhost" also
    // names ::1, where the script does not listen). Waits at most a second; then, when Secret is
    // set, answers the script's challenge (waiting at most ProofWaitMs for it). Raises
    // ESocketError when refused or when no challenge comes.
    void Connect(const QString& aHost, int aPort);
    // The session's secret; every connection proves it to the script before anything else.
    QByteArray Secret;
    static constexpr int ProofWaitMs = 5000;
    // Closes the connection; errors of the closing are ignored. Buffered frames are dropped.
    void Disconnect();
    bool Connected() const;
    // Takes at most aBytes from the system at a time (0: all there is), so that a reply of
    // megabytes arrives in pieces the window can wait between.
    void SetReadPiece(qint64 aBytes);
    QString Host() const { return fHost; }
    int Port() const { return fPort; }

    // Writes aText unchanged; raises ESocketError "Socket not connected." when not connected.
    void Write(QByteArrayView aText);
    // Writes one frame holding aText.
    void WriteFrame(QByteArrayView aText);
    // The next frame, waiting in a local event loop (the window stays responsive) until one is
    // complete. Raises ESocketError when the channel is or becomes disconnected, or when
    // Cancel is called meanwhile; EDravoFrameError for an unreadable frame.
    QByteArray Read();
    // Without waiting: answers the next complete frame from what has arrived so far.
    // EDravoFrameError as Read.
    bool TryRead(QByteArray& aFrame);
    // Ends a waiting Read with ESocketError.
    void CancelRead();
    // Takes in what the system has received but not handed over yet (before a teardown).
    void Drain();
    // Takes in what the socket holds without waiting. Qt does not repeat readyRead while a
    // readyRead slot runs a nested event loop, so a reader calls this after each handler.
    void Collect();
    // The frame parser of what arrived (for the bytes of an unfinished frame).
    const TDravoFrameReader& Frames() const { return fFrames; }

    QTcpSocket* Socket() const { return fSocket; }

    // Fired when this side connects, and when the connection ends (either side closing it).
    std::function<void(TIPCChannel* Sender)> OnConnected;
    std::function<void(TIPCChannel* Sender)> OnDisconnected;
    // Bytes arrived (possibly no complete frame yet).
    std::function<void(TIPCChannel* Sender)> OnReadyRead;

private:
    void ReadSocket();
    void ProveSecret();

    QTcpSocket* fSocket;
    TDravoFrameReader fFrames;
    QString fHost;
    int fPort = 0;
    int fCancelSerial = 0;
    QEventLoop* fWaitLoop = nullptr;
};

// One breakpoint as the debugger receives it.
struct TDravoBreakpoint
{
    QString FileName;
    int LineNo = 0;
    bool Enabled = true;
    // An expression evaluated in the breakpoint's frame; empty: always.
    QString Condition;
    // The passes (with the condition true) that go by before the breakpoint stops.
    int HitCount = 0;
};

// How often the debuggee passed one breakpoint so far in the session.
struct TDravoPasses
{
    QString FileName;
    int LineNo = 0;
    int Count = 0;
};

// One frame of the call stack of a break.
struct TDravoStackFrame
{
    QString Name;
    QString FileName;
    int LineNo = 0;
};

// What a "broken" event carries: the value of each watch by position (possibly more or fewer
// values than there are watches: a watch removed while running leaves a surplus value, which
// the receiver ignores), the call stack innermost first, and where execution stopped.
struct TDravoBreak
{
    QStringList Watches;
    QList<TDravoStackFrame> CallStack;
    QString FileName;
    int LineNo = 0;
    // Every breakpoint passed so far, by the name the IDE sent.
    QList<TDravoPasses> Passes;
    // The debuggee's threads as length-prefixed fields (the current one's index first); empty
    // when the script sent none.
    QString Threads;
    // Why the debuggee stopped when it is worth saying (a condition that failed); else empty.
    QString Reason;
};

// What InitProcess starts.
struct TDravoLaunch
{
    // The current environment's interpreter command line ("" when there is none).
    QString Interpreter;
    // The script, normally <program folder>/dravo.py.
    QString ScriptPath;
    // The debug task's module and parameters as stored.
    QString Module;
    QString Parameters;
    // The command-channel port ("debugger.Port"); the event channel uses Port + 1.
    int Port = 5347;
    // The "debugger.ExcHandlerAction" value sent with "go".
    int ExcHandlerAction = 0;
    // Where the script reads the session's secret when its standard input is the user's
    // terminal; empty: from standard input.
    QString SecretFile;
};

enum class TDravoStartResult
{
    // Both channels are connected, "go" was sent and the reader runs.
    dsrConnected,
    // Terminate (a reset) or a newer InitProcess came while the connect loop waited: nothing
    // is shown, the process and channels belong to whoever came.
    dsrCancelled,
};

// One debugger process with its two channels; one object serves every session in turn.
class TDravoConnection : public QObject
{
    Q_OBJECT

public:
    // The exit status the script uses for an interpreter it cannot work with, and the code the
    // link reports for it when seen before the session connected.
    static constexpr std::uint32_t UnsupportedStatus = 17;
    static constexpr std::uint32_t UnsupportedExitCode = 16776977;
    // Reported after the link killed a script it could not connect to.
    static constexpr std::uint32_t ConnectFailedExitCode = 555;
    // No exit code known yet (-86 as a signed value).
    static constexpr std::uint32_t NoExitCode = 4294967210u;
    static constexpr int MaxConnectAttempts = 9;
    static constexpr int ConnectRetryMs = 5;
    // A script whose interpreter is still running is tried beyond MaxConnectAttempts until this
    // long after its start: a loaded machine can take seconds to start Python.
    int SlowStartGraceMs = 10000;

    explicit TDravoConnection(QObject* aParent = nullptr);
    ~TDravoConnection() override;

    // True from the moment both channels are connected until the process ends.
    bool IsConnected() const { return fConnected; }
    std::uint32_t ProcessExitCode = NoExitCode;

    // The process of the next session, made fresh when the last one has run; the task
    // configures it (folder, output capture) before InitProcess.
    TIDEProcess& Process();
    // aConfigure is the task's ConfigureProcess on Process(); answers its answer.
    bool ConfigureFromTask(const std::function<bool(TIDEProcess&)>& aConfigure);

    // Starts the debugger and connects: the connect loop makes at least MaxConnectAttempts
    // attempts, ConnectRetryMs apart, processing events between them, and goes on while the
    // interpreter still runs until SlowStartGraceMs after its start. Raises
    // EDravoStartError (no interpreter, port taken, not started, not reached, ended early) or
    // EDravoWarning (unsupported interpreter).
    TDravoStartResult InitProcess(const TDravoLaunch& aLaunch);
    // Connects whichever channel is not connected yet: the command channel, then the event
    // channel. Raises ESocketError.
    void Connect();

    // Each first calls OnResume, then sends its command with the current breakpoints and
    // watches; socket errors are ignored.
    void ResumeDebugging();
    void StepInto();
    void StepOver();
    void RunUntilReturn();
    void RunToCursor() {}
    void BreakNow() {}
    // While broken, sends the watch list so the script answers with new values.
    void OnWatchesChange();
    // Ends the process (and a connect loop in progress: it returns dsrCancelled).
    void Terminate();
    // Whether a "broken" event came and no command has let the debuggee go on since.
    bool IsBroken() const { return fBroken; }
    // The script's process id while it runs, else 0.
    qint64 ProcessId() const { return fProcess ? fProcess->ProcessId() : 0; }
    // Whether the last session's output is captured, and the terminal program it runs in
    // otherwise (empty when none was found).
    bool CapturesOutput() const { return !fProcess || fProcess->RedirectIO; }
    QString TerminalUsed() const { return fProcess ? fProcess->TerminalUsed : QString(); }

    // The command line InitProcess starts, built as messages show it.
    static QString BuildCommandLine(const TDravoLaunch& aLaunch);
    // The "breakpoints", "watches" and "options" members, and the whole "go" message.
    static TJSONValue BuildBreakpoints(const QList<TDravoBreakpoint>& aBreakpoints);
    static TJSONValue BuildWatches(const QStringList& aWatches);
    static TJSONValue BuildOptions(int aExcHandlerAction);
    TJSONValue BuildGoMessage() const;
    // Serialises aMessage as compact ASCII JSON and writes one frame on the command channel
    // (on the event channel when aEventChannel); socket errors are ignored when aIgnoreErrors.
    void SendJson(const TJSONValue& aMessage, bool aIgnoreErrors = true,
                  bool aEventChannel = false);

    // Providers read whenever a command goes out.
    std::function<QList<TDravoBreakpoint>()> GetBreakpoints;
    std::function<QStringList()> GetWatches;

    // The session is connected; "go" goes out right after.
    std::function<void(TDravoConnection* Sender)> OnStart;
    // The process ended after the session connected (ProcessExitCode holds its code).
    std::function<void(TDravoConnection* Sender)> OnTermination;
    // A chunk of the process's captured output.
    std::function<void(TDravoConnection* Sender, const QString& Text)> OnRead;
    // Called before a resume or step command goes out (the service leaves its broken state).
    std::function<void(TDravoConnection* Sender)> OnResume;
    // The debuggee stopped.
    std::function<void(TDravoConnection* Sender, const TDravoBreak& Break)> OnBroken;
    // New watch values only.
    std::function<void(TDravoConnection* Sender, const QStringList& Values)> OnWatchValues;
    // A line for the output window's error channel (255): a message that was skipped, or an
    // unreadable stream that ended the session.
    std::function<void(TDravoConnection* Sender, const QString& Text)> OnError;

    TIPCChannel* Channel() const { return fChannel; }
    TIPCChannel* Channel2() const { return fChannel2; }
    // The last few kilobytes of captured output (for error messages).
    QString OutputTail() const { return fOutputTail; }

protected:
    virtual void DoConnected();
    virtual void DoRawRead(const QString& aText);
    void DoProcessTerminated(std::uint32_t aExitCode);
    void DoDisconnected();
    void DisconnectChannels();
    // Ends whatever a previous run left: its process, its channels, its reader.
    void ResetSession();

    friend class TCommThread;
    // Applies one event frame (main thread).
    void HandleMessage(const QByteArray& aText);
    // An unreadable event stream: report it and end the session.
    void HandleBrokenStream(const QString& aReason);

    QString fHost = QStringLiteral("localhost");
    int fPort = 5347;
    TIPCChannel* fChannel;
    TIPCChannel* fChannel2;
    std::unique_ptr<TIDEProcess> fProcess;
    // Never deleted while it handles a frame: a stopped reader goes through deleteLater.
    QPointer<TCommThread> fReader;
    bool fConnected = false;
    bool fBroken = false;
    // Attempts made; -1 once the process ended with the unsupported-interpreter code.
    int fConnectCounter = 0;
    // Changed by every InitProcess and Terminate; a connect loop that sees it change stops.
    int fSessionSerial = 0;
    int fExcHandlerAction = 0;
    // The session's secret: written on the script's standard input and proved by each channel.
    QByteArray fSecret;
    // The private folder of the secret's file for a session whose output is not captured.
    std::unique_ptr<QTemporaryDir> fSecretDir;
    // Makes the secret of a new session and hands it to the channels and the process.
    void NewSecret(TIDEProcess& aProcess);
    QString fModule;
    QString fOutputTail;
};

// The event reader of a debug session: runs on the main thread off the event channel's
// readyRead. Frames are handled strictly in arrival order and never while another one is
// handled. It stops when its channel disconnects or a frame cannot be read.
class TCommThread : public QObject
{
    Q_OBJECT

public:
    explicit TCommThread(TDravoConnection* aLink);
    ~TCommThread() override;

    // Makes the link's reader and reads what already arrived.
    static void Run(TDravoConnection* aLink);
    void Stop();
    bool Stopped() const { return fStopped; }
    // The stream ended (channel closed or process gone): handles the frames that arrived,
    // reports a frame cut short, and stops.
    void Finish();

private:
    void Pump();
    // Moves every complete frame that arrived into the queue.
    void Collect();

    TDravoConnection* fLink;
    std::deque<QByteArray> fQueue;
    bool fHandling = false;
    bool fStopped = false;
    bool fFinishing = false;
    // Why the stream became unreadable; acted on once the frames before it are handled.
    QString fFailure;
};

// An interactive shell in an external interpreter: dravo.py PORT shell on ports Port + 5 and
// Port + 6. The script greets with one frame and answers each input with exactly one frame.
class TDravoShell : public TDravoConnection
{
    Q_OBJECT

public:
    static constexpr int ShellPortOffset = 5;
    // How long a starting shell is waited for, and how often its ports are tried meanwhile.
    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int ConnectRetryMs = 20;

    explicit TDravoShell(QObject* aParent = nullptr);
    // Kills the shell process: it would otherwise keep the ports of the next shell.
    ~TDravoShell() override;

    // Starts the shell (killing one this object started before) and connects as soon as the
    // script listens, trying for up to ConnectTimeoutMs. aPort is "debugger.Port". Raises
    // EDravoShellError.
    void TryInitForShellUsage(const QString& aInterpreter, const QString& aScriptPath, int aPort);
    // Sends one input line; answers false: the shell never asks for a continuation line.
    bool TryEval(const QString& aLine);
    // The next reply from the shell (the greeting, then one per input), waiting without
    // blocking the window. What a line prints while it runs arrives in pieces before its reply:
    // each goes to OnOutput as it comes, and the answer is the rest; without OnOutput the
    // answer is the whole. Raises EDravoShellError "Shell process is dead! Will start a new
    // shell.." when the shell ended or CancelOutput was called.
    QString GetOutput();
    std::function<void(const QString& aText)> OnOutput;
    // Ends a waiting GetOutput by killing the shell (for a line that never finishes).
    void CancelOutput();
    // Interrupts the running line (SIGINT to the interpreter alone); its reply follows as
    // usual. False when no shell process runs.
    bool Interrupt();

    static QString BuildShellCommandLine(const QString& aInterpreter, const QString& aScriptPath,
                                         int aPort);

protected:
    void DoConnected() override;

private:
    QString DecodeResponsively(const QByteArray& aBytes);

    std::shared_ptr<bool> fAlive;
};
