#include "Utils/uPythonProcess.h"

#include "Platform/uGuardedSlot.h"
#include "Platform/uJson.h"
#include "Utils/uCommonFunctions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <csignal>

namespace {

// How much of the process's output is kept for messages.
constexpr qsizetype OutputTailSize = 2048;
// How long a script that closed the link may take to end before it is killed.
constexpr int ScriptEndGraceMs = 5000;

// Waits without blocking the window: events, the child's end among them, are handled meanwhile.
void WaitProcessingEvents(int aMsecs)
{
    // The event loop may run any handler here, even one that restarts or destroys the caller's
    // object, so callers test their state again once this returns.
    QEventLoop loop;
    QTimer::singleShot(aMsecs, &loop, &QEventLoop::quit);
    loop.exec();
}

// A text from the stream as a message can show it: printable ASCII kept, the rest escaped, cut
// to a readable length.
QString Shown(QByteArrayView aBytes, qsizetype aLimit = 40)
{
    // The bytes "a" and LF become a\x0a. The limit counts input bytes, so the text can be up to
    // four times as long, plus the dots.
    QString text;
    for (qsizetype i = 0; i < aBytes.size() && i < aLimit; ++i) {
        const auto c = static_cast<unsigned char>(aBytes[i]);
        if (c >= 0x20 && c < 0x7f)
            text += QChar(c);
        else
            text += QStringLiteral("\\x%1").arg(c, 2, 16, QChar('0'));
    }
    if (aBytes.size() > aLimit)
        text += QStringLiteral("...");
    return text;
}

// The value of a length line: blanks around, an optional sign, decimal digits. -1 when it is
// none; lengths too long to matter are clamped, so that they are refused as too large.
qint64 ParseLength(QByteArrayView aLine, bool& aNegative)
{
    // Trimming also takes off a CR, so a length line ended by CR LF is read like one ended by LF.
    const QByteArray line = aLine.toByteArray().trimmed();
    qsizetype i = 0;
    aNegative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
        aNegative = line[i] == '-';
        ++i;
    }
    // An empty line and a sign without digits both end here.
    if (i == line.size())
        return -1;
    qint64 value = 0;
    for (; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
        // Clamping in every round keeps the product far inside 64 bits, however many digits
        // follow.
        value = std::min<qint64>(value * 10 + (line[i] - '0'), qint64(1) << 40);
    }
    return value;
}

// Whether another program already listens on aPort of 127.0.0.1: the script would fail to
// listen there, and the IDE might talk to that program instead.
bool PortInUse(int aPort)
{
    // A successful listen ends with the probe at the return, which leaves the port free for the
    // script.
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, quint16(aPort)))
        return false;
    // Only an occupied port counts. A listen that fails for another reason answers false, and the
    // start goes on.
    return probe.serverError() == QAbstractSocket::AddressInUseError;
}

// aText with one pair of matching surrounding quotes removed.
QString Unquoted(const QString& aText)
{
    // The size test keeps a single quote character from being taken as both ends. "a b" in double
    // quotes gives a b, while a text with two different quotes stays as it is.
    if (aText.size() >= 2 && (aText.front() == '"' || aText.front() == '\'') &&
        aText.back() == aText.front())
        return aText.mid(1, aText.size() - 2);
    return aText;
}

// Quotes the end of the output rather than its start, because a Python traceback names the error
// in its last line.
QString FailureOfExit(std::uint32_t aExitCode, const QString& aOutput)
{
    QString text =
        QStringLiteral("The debugger process ended with exit code %1 before it accepted the "
                       "connection; is the interpreter a Python interpreter?")
            .arg(aExitCode);
    const QString output = aOutput.trimmed();
    if (!output.isEmpty())
        text += QStringLiteral("\r\nIts output: ") + output.right(400);
    return text;
}

const char* const UnsupportedText =
    "Sorry! The debugger doesn't seem to support this version of Python interpreter. Currently "
    "supported versions are CPython 3.8 and later.\r\n\r\nYou may want to resort to 'Execute "
    "Without Debugger' command.";

} // namespace

// ---- Frames ------------------------------------------------------------------------------

void TDravoFrameReader::Feed(QByteArrayView aData)
{
    // After a bad length line nobody knows where the next frame begins, so bytes are ignored until
    // Clear.
    if (fFailed || aData.isEmpty())
        return;
    // Drop what was handed out once it is the larger part, so the buffer stays bounded by one
    // frame plus what arrived with it.
    if (fStart > 0 && fStart >= fBuffer.size() / 2) {
        // Of 100 buffered bytes, 49 handed out stay in place and 50 are removed. Waiting for half
        // keeps many small frames from shifting the rest of the buffer each time.
        fBuffer.remove(0, fStart);
        fStart = 0;
    }
    fBuffer.append(aData.data(), aData.size());
}

// Works in two states: a negative fExpected means the length line is awaited, otherwise the body
// is. Feeding "5", LF, "hello" sets fExpected to 5 and fStart to 2, then hands out hello and
// empties the buffer. False means more bytes are needed and keeps the state for the next call. A
// bad length throws once; later calls answer false until Clear.
bool TDravoFrameReader::Next(QByteArray& aFrame)
{
    if (fFailed)
        return false;
    if (fExpected < 0) {
        const qsizetype end = fBuffer.indexOf('\n', fStart);
        // Without a line feed the waiting bytes are measured, with one the line itself. A stream
        // that never sends a line feed is thus refused early instead of being buffered without
        // end.
        if (end < 0 ? PendingBytes() > MaxLengthLine : end - fStart > MaxLengthLine) {
            fFailed = true;
            throw EDravoFrameError(QStringLiteral("a frame does not start with its length: '%1'")
                                       .arg(Shown(QByteArrayView(fBuffer).sliced(fStart))));
        }
        if (end < 0)
            return false;
        const QByteArrayView line = QByteArrayView(fBuffer).sliced(fStart, end - fStart);
        bool negative = false;
        const qint64 length = ParseLength(line, negative);
        if (length < 0) {
            fFailed = true;
            throw EDravoFrameError(
                QStringLiteral("'%1' is not a valid integer value").arg(Shown(line)));
        }
        // "-0" passes as an empty frame, "-5" does not.
        if ((negative && length != 0) || length > MaxFrameBytes) {
            fFailed = true;
            throw EDravoFrameError(QStringLiteral("the frame length %1 lies outside 0 to %2 bytes")
                                       .arg(QString::fromLatin1(line.toByteArray().trimmed()))
                                       .arg(MaxFrameBytes));
        }
        // Keeping the length across calls means a body that arrives in pieces does not have its
        // length line parsed again.
        fExpected = length;
        fStart = end + 1;
        // A large frame arrives in many pieces: its room is made once.
        fBuffer.reserve(fStart + fExpected);
    }
    // A length of 0 passes at once and yields an empty frame, which GetOutput relies on as its end
    // mark.
    if (PendingBytes() < fExpected)
        return false;
    aFrame = fBuffer.mid(fStart, fExpected);
    fStart += fExpected;
    fExpected = -1;
    if (fStart == fBuffer.size()) {
        fBuffer.clear();
        fStart = 0;
    }
    return true;
}

// The one way out of the failed state. Connect and Disconnect both call it, so a new connection
// does not begin inside a frame of the old one.
void TDravoFrameReader::Clear()
{
    fBuffer.clear();
    fStart = 0;
    fExpected = -1;
    fFailed = false;
}

// The length counts bytes, not characters: "é" in UTF-8 is sent as "2", LF and its two bytes.
QByteArray MakeFrame(QByteArrayView aText)
{
    return QByteArray::number(aText.size()) + '\n' + aText.toByteArray();
}

// 32 bytes from the operating system's generator become 64 hexadecimal digits. They hold no line
// feed, so the secret can be sent as one line of standard input or of a file.
QByteArray NewSessionSecret()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes.toHex();
}

// HMAC-SHA256 of the challenge, keyed with the secret. Qt takes the message first and the key
// second, the reverse of this function's parameters. The key is the hexadecimal text itself, not
// the 32 bytes behind it, and the script has to compute it the same way.
QByteArray SecretProof(const QByteArray& aSecret, const QByteArray& aChallenge)
{
    return QMessageAuthenticationCode::hash(aChallenge, aSecret, QCryptographicHash::Sha256)
        .toHex();
}

// ---- Channel -----------------------------------------------------------------------------

TIPCChannel::TIPCChannel(QObject* aParent) : QObject(aParent), fSocket(new QTcpSocket(this))
{
    connect(fSocket, &QTcpSocket::readyRead, this,
            GuardedSlot("reading from the debugger", [this] { ReadSocket(); }));
    connect(fSocket, &QTcpSocket::disconnected, this,
            GuardedSlot("losing the debugger's connection", [this] {
                // No readyRead follows a lost connection, so a Read still waiting is woken here;
                // it then finds the channel unconnected and throws.
                if (fWaitLoop)
                    fWaitLoop->quit();
                if (OnDisconnected)
                    OnDisconnected(this);
            }));
}

TIPCChannel::~TIPCChannel()
{
    // The callbacks go first because abort() emits disconnected, which would otherwise call into
    // an owner that is being destroyed.
    OnConnected = nullptr;
    OnDisconnected = nullptr;
    OnReadyRead = nullptr;
    fSocket->disconnect(this);
    fSocket->abort();
}

// Blocks for up to a second while connecting, plus the wait for the challenge. aHost is only
// recorded: the address used is the IPv4 loopback, the same one PortInUse tests, and no name is
// looked up.
void TIPCChannel::Connect(const QString& aHost, int aPort)
{
    fHost = aHost;
    fPort = aPort;
    if (fSocket->state() != QAbstractSocket::UnconnectedState)
        fSocket->abort();
    // Bytes left from an earlier connection would be read as the start of the new stream's first
    // frame.
    fFrames.Clear();
    fSocket->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(aPort));
    if (!fSocket->waitForConnected(1000)) {
        // Taken before abort() so that the text describes the failed connect.
        const QString reason = fSocket->errorString();
        fSocket->abort();
        throw ESocketError(reason);
    }
    // Commands are short; without this option the system may hold one back until earlier data is
    // acknowledged.
    fSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Without a secret this step is left out. When the proof fails, the socket is closed again, so
    // that TDravoConnection::Connect, which asks Connected(), tries this channel anew.
    if (!Secret.isEmpty()) {
        try {
            ProveSecret();
        } catch (const Exception&) {
            fSocket->abort();
            fFrames.Clear();
            throw;
        }
    }
    if (OnConnected)
        OnConnected(this);
}

// Answers a frame {"challenge": ...} with {"proof": ...}. The secret itself does not cross the
// connection, and no verdict on the proof is awaited here.
void TIPCChannel::ProveSecret()
{
    // The script's first frame is its challenge; nothing else is read before it.
    QElapsedTimer waited;
    waited.start();
    QByteArray frame;
    try {
        // The loop does not read the socket itself: waitForReadyRead emits readyRead, and
        // ReadSocket, connected to it, feeds fFrames.
        while (!fFrames.Next(frame)) {
            // ProofWaitMs is one budget for the whole frame, so a script that sends it byte by
            // byte gets no extra time.
            const qint64 left = ProofWaitMs - waited.elapsed();
            if (fSocket->state() != QAbstractSocket::ConnectedState || left <= 0 ||
                !fSocket->waitForReadyRead(int(left))) {
                // The frame may have been completed by the very bytes that came with the end of
                // the connection or of the time, so it is looked for once more.
                if (fFrames.Next(frame))
                    break;
                throw ESocketError(
                    QStringLiteral("The debugger did not ask for the session's proof on port %1.")
                        .arg(fPort));
            }
        }
    } catch (const EDravoFrameError& e) {
        // The connect loops retry on ESocketError only; a frame error would pass through them and
        // end the start.
        throw ESocketError(e.Message());
    }
    QByteArray challenge;
    try {
        const TJSONValue message = TJSONValue::Parse(frame, TJSONMode::jmLenient);
        if (message.IsObject() &&
            message.Member(QStringLiteral("challenge")).Type() == TJSONType::jtString)
            challenge = message.S(QStringLiteral("challenge")).toLatin1();
    } catch (const EJSONError&) {
    }
    // Text that is not JSON, a missing member and a member of the wrong type all arrive here as an
    // empty challenge.
    if (challenge.isEmpty() || challenge.size() > 256)
        throw ESocketError(QStringLiteral("The debugger on port %1 sent no challenge but '%2'.")
                               .arg(fPort)
                               .arg(Shown(frame)));
    TJSONValue answer = TJSONValue::NewObject();
    answer.Set(QStringLiteral("proof"), QString::fromLatin1(SecretProof(Secret, challenge)));
    Write(MakeFrame(answer.ToJSON(TJSONFormat::jfCompact)));
}

// Frames not yet taken are lost, so callers that still want them drain the channel first. If the
// connection was up, abort() emits disconnected at once and OnDisconnected may run inside this
// call; fConnected is therefore cleared beforehand where the end must not count as a lost link.
void TIPCChannel::Disconnect()
{
    if (fWaitLoop)
        fWaitLoop->quit();
    if (fSocket->state() != QAbstractSocket::UnconnectedState)
        fSocket->abort();
    fFrames.Clear();
}

bool TIPCChannel::Connected() const
{
    return fSocket->state() == QAbstractSocket::ConnectedState;
}

void TIPCChannel::Write(QByteArrayView aText)
{
    if (!Connected())
        throw ESocketError(QStringLiteral("Socket not connected."));
    // The socket buffers what cannot be sent yet, so a shorter count is an error and not a partial
    // write to be continued.
    if (fSocket->write(aText.data(), aText.size()) != aText.size())
        throw ESocketError(fSocket->errorString());
    // Starts sending now instead of at the next turn of the event loop.
    fSocket->flush();
}

void TIPCChannel::WriteFrame(QByteArrayView aText)
{
    Write(MakeFrame(aText));
}

// Bounds Qt's receive buffer, not the frame size: larger frames are put together in fFrames from
// several reads.
void TIPCChannel::SetReadPiece(qint64 aBytes)
{
    fSocket->setReadBufferSize(aBytes);
}

// Feeds before it notifies, so the handler finds the new bytes. They may hold part of a frame or
// several frames. Without a handler they gather in fFrames, where Read finds them.
void TIPCChannel::ReadSocket()
{
    fFrames.Feed(fSocket->readAll());
    if (OnReadyRead)
        OnReadyRead(this);
}

void TIPCChannel::Drain()
{
    // A wait of 0 ms only looks whether the system holds bytes the event loop has not delivered
    // yet.
    if (fSocket->state() == QAbstractSocket::ConnectedState)
        fSocket->waitForReadyRead(0);
    // Covers bytes already in Qt's buffer, which raise no further signal. They can be read even
    // after the connection has ended.
    if (fSocket->bytesAvailable() > 0)
        ReadSocket();
}

// Unlike Drain, this does not call OnReadyRead, so the reader can use it from within Pump without
// calling itself.
void TIPCChannel::Collect()
{
    if (fSocket->bytesAvailable() > 0)
        fFrames.Feed(fSocket->readAll());
}

bool TIPCChannel::TryRead(QByteArray& aFrame)
{
    return fFrames.Next(aFrame);
}

// Waits in a nested event loop for one whole frame. ReadSocket was connected to readyRead in the
// constructor, ahead of the loop's quit, so the bytes are in fFrames before TryRead looks again.
QByteArray TIPCChannel::Read()
{
    QByteArray frame;
    // A counter rather than a flag: a cancel made before this call does not touch it, and nothing
    // has to be reset afterwards.
    const int serial = fCancelSerial;
    QPointer<TIPCChannel> self(this);
    while (!TryRead(frame)) {
        // Tested only after TryRead found nothing, so frames received before the link ended are
        // still handed out.
        if (!Connected())
            throw ESocketError(QStringLiteral("Socket not connected."));
        QEventLoop loop;
        // A handler run by the loop may call Read again. fWaitLoop names the innermost wait, and
        // each level restores the one outside it.
        QEventLoop* outer = fWaitLoop;
        fWaitLoop = &loop;
        connect(fSocket, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
        loop.exec();
        // The channel may have been destroyed during the wait; from here on no member may be
        // touched when it is gone.
        if (!self)
            throw ESocketError(QStringLiteral("Socket not connected."));
        fWaitLoop = outer;
        if (fCancelSerial != serial)
            throw ESocketError(QStringLiteral("Reading was cancelled."));
    }
    return frame;
}

void TIPCChannel::CancelRead()
{
    ++fCancelSerial;
    if (fWaitLoop)
        fWaitLoop->quit();
}

// ---- Debug connection ----------------------------------------------------------------------

TDravoConnection::TDravoConnection(QObject* aParent)
    : QObject(aParent), fChannel(new TIPCChannel(this)), fChannel2(new TIPCChannel(this))
{
    // The event channel gets no handlers here: TCommThread sets them for as long as it reads.
    fChannel->OnDisconnected = [this](TIPCChannel*) { DoDisconnected(); };
}

TDravoConnection::~TDravoConnection()
{
    // Cleared first so that closing the channels below makes DoDisconnected return at once. The
    // reader goes before the channels because its Stop still uses one of them.
    fConnected = false;
    if (fReader) {
        fReader->Stop();
        delete fReader.data();
    }
    delete fChannel2;
    delete fChannel;
    if (fProcess) {
        fProcess->OnTerminate = nullptr;
        fProcess->OnRead = nullptr;
    }
    // A process still running is killed with its group by its destructor.
    fProcess.reset();
}

// Hands out a process that has not run yet and replaces one that has. Until Run, repeated calls
// answer the same object, so settings made on it beforehand are kept.
TIDEProcess& TDravoConnection::Process()
{
    if (!fProcess || fProcess->State() != isReady) {
        if (fProcess) {
            // The old one may be the very object whose end is being reported.
            TIDEProcess* old = fProcess.release();
            old->OnTerminate = nullptr;
            old->OnRead = nullptr;
            old->KillProcessTree();
            old->deleteLater();
        }
        fProcess = std::make_unique<TIDEProcess>();
        fProcess->AutoTerminate = false;
        TIDEProcess* process = fProcess.get();
        fProcess->OnRead = [this, process](TIDEProcess*, const QString& aText) {
            // A replaced process lives on until its deferred deletion; the comparison keeps its
            // late output and end out of the new session.
            if (process == fProcess.get())
                DoRawRead(aText);
        };
        fProcess->OnTerminate = [this, process](TIDEProcess* aSender) {
            if (process == fProcess.get())
                DoProcessTerminated(aSender->ExitCode);
        };
    }
    return *fProcess;
}

// Belongs before InitProcess, which takes the same ready object and respects its CurrentDirectory
// and RedirectIO.
bool TDravoConnection::ConfigureFromTask(const std::function<bool(TIDEProcess&)>& aConfigure)
{
    return aConfigure(Process());
}

// Ends the old session without reporting it: fConnected is cleared before the channels close, and
// a running process loses its OnTerminate before it is killed. A process that is merely ready
// stays, with the settings ConfigureFromTask gave it.
void TDravoConnection::ResetSession()
{
    fConnected = false;
    fBroken = false;
    if (fReader) {
        fReader->Stop();
        // Deletion is deferred because the reset may come from a handler that this reader's Pump
        // is still running.
        fReader->deleteLater();
        fReader = nullptr;
    }
    DisconnectChannels();
    if (fProcess && fProcess->State() == isRunning) {
        fProcess->OnTerminate = nullptr;
        fProcess->KillProcessTree();
    }
}

// Returns once the session is up or was overtaken by a newer start or Terminate, and throws with a
// text for the user otherwise. The window stays alive during the waits, so this can be entered
// again before it returns.
TDravoStartResult TDravoConnection::InitProcess(const TDravoLaunch& aLaunch)
{
    // Terminate and each later start raise the serial too; a difference after a wait shows that
    // this start is no longer the current one.
    const int serial = ++fSessionSerial;
    ResetSession();
    fHost = QStringLiteral("localhost");
    fPort = aLaunch.Port;
    fModule = aLaunch.Module;
    fExcHandlerAction = aLaunch.ExcHandlerAction;
    fOutputTail.clear();
    ProcessExitCode = NoExitCode;

    if (aLaunch.Interpreter.trimmed().isEmpty())
        throw EDravoStartError(QStringLiteral("xxx MS_SET_PYTHON_INTERPRETER"));
    // The event channel takes the next port, so 65534 is the highest usable value: 65535 would
    // need port 65536.
    if (fPort < 1 || fPort > 65534)
        throw EDravoStartError(
            QStringLiteral("Can not run the debugger: %1 is not a usable port (debugger.Port).")
                .arg(fPort));
    for (int port : {fPort, fPort + 1})
        if (PortInUse(port))
            throw EDravoStartError(
                QStringLiteral("Can not run the debugger: port %1 on 127.0.0.1 is already in use "
                               "by another program.\r\nChoose another port in the debugger "
                               "options, or end the program that uses it.")
                    .arg(port));

    // The order matters: NewSecret decides between standard input and a file, and only then is it
    // known whether the command line must name a file.
    TIDEProcess& process = Process();
    NewSecret(process);
    process.HideWindows = false;
    // Without a folder of its own the script runs where its module lies: /home/u/a.py gives
    // /home/u. Surrounding quotes are removed first, since they would count as part of the path.
    if (process.CurrentDirectory.isEmpty())
        process.CurrentDirectory = QFileInfo(Unquoted(aLaunch.Module)).absolutePath();
    TDravoLaunch launch = aLaunch;
    if (fSecretDir)
        launch.SecretFile = fSecretDir->filePath(QStringLiteral("secret"));
    process.CmdLine = BuildCommandLine(launch);
    try {
        process.Run();
    } catch (const EIDEProcessError& e) {
        throw EDravoStartError(
            QStringLiteral("Can not run specified executable:\n\r'%1'")
                .arg(aLaunch.Interpreter + ' ' + DoubleQuoted(aLaunch.ScriptPath)) +
            QStringLiteral("\r\nDetails: ") + e.Message());
    }
    fConnectCounter = 0;
    QElapsedTimer sinceStart;
    sinceStart.start();

    // The child's end is handled during the waits: it may leave the unsupported-interpreter
    // mark (-1) or end the process; either ends the loop with its message.
    auto stillWorthTrying = [&] {
        // Tested before the process state: an unsupported interpreter has ended as well and would
        // otherwise get the general message.
        if (fConnectCounter == -1) {
            DisconnectChannels();
            throw EDravoWarning(QString::fromLatin1(UnsupportedText));
        }
        if (fProcess->State() == isTerminated) {
            DisconnectChannels();
            throw EDravoStartError(QStringLiteral("Can not connect to Debugger!\r\n") +
                                   FailureOfExit(ProcessExitCode, fOutputTail));
        }
    };
    for (;;) {
        // A refused connect on 127.0.0.1 costs microseconds: trying often finds the script the
        // moment it listens, so the session waits for nothing but the interpreter's start.
        WaitProcessingEvents(ConnectRetryMs);
        // A reset or a newer start came meanwhile: the process and channels are theirs now.
        if (fSessionSerial != serial)
            return TDravoStartResult::dsrCancelled;
        // Comes after the serial check because fProcess may belong to another session by then.
        stillWorthTrying();
        try {
            Connect();
            fConnectCounter = 0;
        } catch (const ESocketError& e) {
            // Counts failed attempts in a row. Giving up needs both the attempts used up and the
            // grace period over, or the process no longer running.
            ++fConnectCounter;
            // An interpreter still starting on a slow or loaded machine gets its grace period
            // even when the nine attempts are used up.
            const bool stillStarting =
                sinceStart.elapsed() < SlowStartGraceMs && fProcess->State() == isRunning;
            if (fConnectCounter >= MaxConnectAttempts && !stillStarting) {
                DisconnectChannels();
                // With the handler set aside, an end reported during the kill does not reach
                // DoProcessTerminated, and the exit code becomes the one for a failed connection.
                auto onTerminate = std::move(fProcess->OnTerminate);
                fProcess->OnTerminate = nullptr;
                fProcess->KillProcessTree();
                fProcess->OnTerminate = std::move(onTerminate);
                ProcessExitCode = ConnectFailedExitCode;
                throw EDravoStartError(QStringLiteral("Can not connect to Debugger!\r\n") +
                                       e.Message());
            }
        }
        if (fConnectCounter <= 0)
            break;
    }
    DoConnected();
    return TDravoStartResult::dsrConnected;
}

// Makes a new secret for each start and gives it to both channels, which prove it when they
// connect. It reaches the script through standard input when the process is redirected, otherwise
// through a file.
void TDravoConnection::NewSecret(TIDEProcess& aProcess)
{
    fSecret = NewSessionSecret();
    fChannel->Secret = fSecret;
    fChannel2->Secret = fSecret;
    fSecretDir.reset();
    if (aProcess.RedirectIO) {
        aProcess.StandardInput = fSecret + '\n';
        return;
    }
    // Uncaptured, the script's standard input is the user's terminal: the secret waits in a file
    // that only we can read (a private folder), and the script deletes it once read.
    aProcess.StandardInput.clear();
    auto folder = std::make_unique<QTemporaryDir>();
    QFile file(folder->filePath(QStringLiteral("secret")));
    // The conditions run in this order: the file must be new, its rights are narrowed before the
    // secret is written, and the count includes the line feed. The flush makes a write error show
    // here and not after the script has started.
    if (!folder->isValid() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(fSecret + '\n') != fSecret.size() + 1 || !file.flush())
        throw EDravoStartError(
            QStringLiteral("Can not run the debugger: the session's secret cannot be written "
                           "to a private temporary file (%1).")
                .arg(file.errorString()));
    file.close();
    // The folder is deleted with its QTemporaryDir, so it must outlive this method for the script
    // to read it. When an error is thrown above, the local object removes it.
    fSecretDir = std::move(folder);
}

void TDravoConnection::Connect()
{
    // After "command channel up, event channel refused" a retry only needs the second.
    if (!fChannel->Connected())
        fChannel->Connect(fHost, fPort);
    if (!fChannel2->Connected())
        fChannel2->Connect(fHost, fPort + 1);
}

void TDravoConnection::DoConnected()
{
    fConnected = true;
    // OnStart runs before the "go" message is built, so breakpoints and watches its handler
    // changes are still included.
    if (OnStart)
        OnStart(this);
    // The handler may have ended the session.
    if (!fConnected)
        return;
    SendJson(BuildGoMessage());
    // Events that came before the reader exists wait in the channel; Run handles them at once.
    TCommThread::Run(this);
}

// Keeps the last 2048 characters for the messages of a failed start, while the owner gets the full
// text.
void TDravoConnection::DoRawRead(const QString& aText)
{
    fOutputTail += aText;
    if (fOutputTail.size() > OutputTailSize)
        fOutputTail = fOutputTail.right(OutputTailSize);
    if (OnRead)
        OnRead(this, aText);
}

void TDravoConnection::DoProcessTerminated(std::uint32_t aExitCode)
{
    // The status is translated only before the connection. Afterwards it belongs to the user's
    // script, which may end with the same number for its own reasons.
    if (!fConnected && aExitCode == UnsupportedStatus)
        aExitCode = UnsupportedExitCode;
    ProcessExitCode = aExitCode;
    if (fConnected) {
        // Events that arrived before the end are still handled, in order, while connected.
        if (fReader) {
            fChannel2->Drain();
            fReader->Finish();
        }
        // Cleared before the channels close, so that DoDisconnected returns at once and the end is
        // reported a single time.
        fConnected = false;
        fBroken = false;
        DisconnectChannels();
        if (OnTermination)
            OnTermination(this);
    }
    // Tells a waiting InitProcess, at its next check, to give the text about the interpreter's
    // version.
    if (aExitCode == UnsupportedExitCode)
        fConnectCounter = -1;
}

// The command channel is gone but the process may still run. fConnected stays true, so the end of
// the process still reaches OnTermination through DoProcessTerminated.
void TDravoConnection::DoDisconnected()
{
    if (!fConnected)
        return;
    if (fReader) {
        fChannel2->Drain();
        fReader->Finish();
    }
    DisconnectChannels();
    // A script that closed the link is ending and reports its own exit code, however long a
    // loaded machine takes to shut the interpreter down; one that hangs after closing is killed
    // once the grace period is over. The wait runs on the event loop, never blocking the window.
    if (!fProcess || fProcess->State() != isRunning)
        return;
    TIDEProcess* process = fProcess.get();
    const int serial = fSessionSerial;
    QTimer::singleShot(ScriptEndGraceMs, this, [this, process, serial] {
        // When the timer fires, another session may have started. Serial and pointer must both
        // match, or a process that has nothing to do with this link would be killed.
        if (fSessionSerial == serial && fProcess.get() == process && process->State() == isRunning)
            process->KillProcessTree();
    });
}

void TDravoConnection::DisconnectChannels()
{
    fChannel->Disconnect();
    fChannel2->Disconnect();
}

// While connected, this only kills: the end of the process then closes the channels and is
// reported through DoProcessTerminated. Before that no such report follows, so the channels are
// closed here. The raised serial makes a waiting InitProcess return dsrCancelled.
void TDravoConnection::Terminate()
{
    ++fSessionSerial;
    if (fProcess && fProcess->State() == isRunning)
        fProcess->KillProcessTree();
    if (!fConnected) {
        // A connect loop or a half-made connection leaves nothing behind.
        if (fReader) {
            fReader->Stop();
            fReader->deleteLater();
            fReader = nullptr;
        }
        DisconnectChannels();
    }
}

QString TDravoConnection::BuildCommandLine(const TDravoLaunch& aLaunch)
{
    // Concatenated, not formatted: a module or parameter may hold "%1".
    // Paths go as they are: a backslash is an ordinary character in a Linux file name.
    const QString secretFile =
        aLaunch.SecretFile.isEmpty()
            ? QString()
            : DoubleQuoted(QStringLiteral("--secret-file=") + aLaunch.SecretFile) + ' ';
    // Interpreter and parameters go in unquoted, so each may consist of several words. The module
    // loses quotes it already has before it gets new ones. Only the first port is passed on;
    // Connect expects the event channel on the next.
    return aLaunch.Interpreter + ' ' + DoubleQuoted(aLaunch.ScriptPath) + ' ' + secretFile +
           QString::number(aLaunch.Port) + ' ' + DoubleQuoted(Unquoted(aLaunch.Module)) + ' ' +
           aLaunch.Parameters;
}

TJSONValue TDravoConnection::BuildBreakpoints(const QList<TDravoBreakpoint>& aBreakpoints)
{
    TJSONValue list = TJSONValue::NewArray();
    for (const TDravoBreakpoint& breakpoint : aBreakpoints) {
        TJSONValue item = TJSONValue::NewObject();
        item.Set(QStringLiteral("fileName"), ToForwardSlashes(breakpoint.FileName));
        item.Set(QStringLiteral("lineNo"), breakpoint.LineNo);
        // The script skips disabled ones; sent so that it knows them all.
        item.Set(QStringLiteral("enabled"), breakpoint.Enabled);
        item.Set(QStringLiteral("condition"), breakpoint.Condition);
        item.Set(QStringLiteral("hitCount"), breakpoint.HitCount);
        list.Append(std::move(item));
    }
    return list;
}

TJSONValue TDravoConnection::BuildWatches(const QStringList& aWatches)
{
    TJSONValue list = TJSONValue::NewArray();
    for (const QString& watch : aWatches)
        list.Append(watch);
    return list;
}

TJSONValue TDravoConnection::BuildOptions(int aExcHandlerAction)
{
    TJSONValue options = TJSONValue::NewObject();
    options.Set(QStringLiteral("excHandlerAction"), aExcHandlerAction);
    return options;
}

TJSONValue TDravoConnection::BuildGoMessage() const
{
    TJSONValue message = TJSONValue::NewObject();
    message.Set(QStringLiteral("command"), QStringLiteral("go"));
    message.Set(QStringLiteral("module"), fModule);
    // Breakpoints and watches are asked for at the moment of sending, so the script gets their
    // current state; without a callback the list is empty.
    message.Set(QStringLiteral("breakpoints"),
                BuildBreakpoints(GetBreakpoints ? GetBreakpoints() : QList<TDravoBreakpoint>()));
    message.Set(QStringLiteral("watches"), BuildWatches(GetWatches ? GetWatches() : QStringList()));
    message.Set(QStringLiteral("options"), BuildOptions(fExcHandlerAction));
    return message;
}

void TDravoConnection::SendJson(const TJSONValue& aMessage, bool aIgnoreErrors, bool aEventChannel)
{
    try {
        (aEventChannel ? fChannel2 : fChannel)->WriteFrame(aMessage.ToJSON(TJSONFormat::jfCompact));
    } catch (const ESocketError&) {
        // A script that went away ends the session through its process's end.
        if (!aIgnoreErrors)
            throw;
    }
}

namespace {

TJSONValue CommandMessage(const QString& aCommand, const TJSONValue& aBreakpoints,
                          const TJSONValue& aWatches)
{
    TJSONValue message = TJSONValue::NewObject();
    message.Set(QStringLiteral("command"), aCommand);
    message.Set(QStringLiteral("breakpoints"), aBreakpoints);
    message.Set(QStringLiteral("watches"), aWatches);
    return message;
}

} // namespace

// OnResume runs while the session still counts as stopped. fBroken is then cleared before sending,
// so OnWatchesChange keeps quiet until the next "broken" message. Breakpoints and watches are sent
// in full with each command, which is how changes made during the stop reach the script.
#define VELMOR_DRAVO_COMMAND(Method, Name)                                                         \
    void TDravoConnection::Method()                                                                \
    {                                                                                              \
        if (OnResume)                                                                              \
            OnResume(this);                                                                        \
        fBroken = false;                                                                           \
        SendJson(CommandMessage(                                                                   \
            QStringLiteral(Name),                                                                  \
            BuildBreakpoints(GetBreakpoints ? GetBreakpoints() : QList<TDravoBreakpoint>()),       \
            BuildWatches(GetWatches ? GetWatches() : QStringList())));                             \
    }

VELMOR_DRAVO_COMMAND(ResumeDebugging, "resume")
VELMOR_DRAVO_COMMAND(StepInto, "stepInto")
VELMOR_DRAVO_COMMAND(StepOver, "stepOver")
VELMOR_DRAVO_COMMAND(RunUntilReturn, "runUntilReturn")

#undef VELMOR_DRAVO_COMMAND

void TDravoConnection::OnWatchesChange()
{
    // While the script runs nothing is sent: the next resume or step carries the whole list
    // anyway. While it is stopped, the new values come back as a "watches" message.
    if (!fBroken)
        return;
    TJSONValue message = TJSONValue::NewObject();
    message.Set(QStringLiteral("command"), QStringLiteral("watches"));
    message.Set(QStringLiteral("watches"), BuildWatches(GetWatches ? GetWatches() : QStringList()));
    SendJson(message);
}

namespace {

// Why a message cannot be used, "" when it can.
QString MissingMember(const TJSONValue& aObject, const QString& aName, TJSONType aType)
{
    const TJSONValue& member = aObject.Member(aName);
    if (member.Type() == aType)
        return QString();
    // For "lineNo", {"lineNo": "7"} gives the text about the wrong type and {} the one about the
    // lacking member.
    return aObject.Contains(aName)
               ? QStringLiteral("its member \"%1\" has the wrong type").arg(aName)
               : QStringLiteral("it lacks the member \"%1\"").arg(aName);
}

QString CheckFrame(const TJSONValue& aFrame)
{
    if (!aFrame.IsObject())
        return QStringLiteral("a call-stack entry is not an object");
    // Only line and file are demanded; an entry without "name" does not make the message unusable.
    for (const auto& [name, type] : {std::pair{QStringLiteral("lineNo"), TJSONType::jtInteger},
                                     std::pair{QStringLiteral("fileName"), TJSONType::jtString}}) {
        const QString problem = MissingMember(aFrame, name, type);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

QStringList WatchValues(const TJSONValue& aList)
{
    QStringList values;
    for (const TJSONValue& value : aList.Items())
        values << value.AsString();
    return values;
}

} // namespace

// Checks a message completely before it changes any state. A message that cannot be used is
// reported and skipped and the session goes on, unlike a broken stream, which ends it.
void TDravoConnection::HandleMessage(const QByteArray& aText)
{
    auto skip = [&](const QString& aReason) {
        if (OnError)
            OnError(this, QStringLiteral("INTERNAL FAIL! Debugger message skipped: %1: %2")
                              .arg(aReason, Shown(aText, 200)));
    };
    TJSONValue message;
    try {
        message = TJSONValue::Parse(aText, TJSONMode::jmLenient);
    } catch (const EJSONError& e) {
        skip(QStringLiteral("it is not JSON (%1)").arg(e.Message()));
        return;
    }
    if (!message.IsObject()) {
        skip(QStringLiteral("it is not a JSON object"));
        return;
    }
    QString problem = MissingMember(message, QStringLiteral("command"), TJSONType::jtString);
    if (!problem.isEmpty()) {
        skip(problem);
        return;
    }
    const QString command = message.S(QStringLiteral("command"));
    if (command == QStringLiteral("broken")) {
        for (const auto& [name, type] : {std::pair{QStringLiteral("watches"), TJSONType::jtArray},
                                         std::pair{QStringLiteral("callstack"), TJSONType::jtArray},
                                         std::pair{QStringLiteral("args"), TJSONType::jtObject}}) {
            problem = MissingMember(message, name, type);
            if (!problem.isEmpty()) {
                skip(problem);
                return;
            }
        }
        const TJSONValue& args = message.O(QStringLiteral("args"));
        problem = CheckFrame(args);
        // Once a problem is found the remaining entries are passed over, so the report names the
        // first one.
        for (const TJSONValue& frame : message.A(QStringLiteral("callstack")).Items())
            if (problem.isEmpty())
                problem = CheckFrame(frame);
        if (!problem.isEmpty()) {
            skip(problem);
            return;
        }
        TDravoBreak stop;
        stop.Watches = WatchValues(message.A(QStringLiteral("watches")));
        for (const TJSONValue& frame : message.A(QStringLiteral("callstack")).Items())
            stop.CallStack.append({frame.S(QStringLiteral("name")),
                                   frame.S(QStringLiteral("fileName")),
                                   int(frame.I(QStringLiteral("lineNo")))});
        stop.FileName = args.S(QStringLiteral("fileName"));
        stop.LineNo = int(args.I(QStringLiteral("lineNo")));
        // Optional members: a script that does not send them leaves them empty.
        const TJSONValue& passes = message.Member(QStringLiteral("passes"));
        // A malformed entry is left out by itself and does not cost the whole stop. Counts are
        // brought into the range of int: 5000000000 becomes 2147483647 and -3 becomes 0.
        if (passes.IsArray())
            for (const TJSONValue& entry : passes.Items())
                if (entry.IsObject() &&
                    entry.Member(QStringLiteral("fileName")).Type() == TJSONType::jtString &&
                    entry.Member(QStringLiteral("lineNo")).Type() == TJSONType::jtInteger &&
                    entry.Member(QStringLiteral("count")).Type() == TJSONType::jtInteger)
                    stop.Passes.append(
                        {entry.S(QStringLiteral("fileName")),
                         int(entry.I(QStringLiteral("lineNo"))),
                         int(std::clamp<qint64>(entry.I(QStringLiteral("count")), 0, INT_MAX))});
        if (message.Member(QStringLiteral("threads")).Type() == TJSONType::jtString)
            stop.Threads = message.S(QStringLiteral("threads"));
        if (message.Member(QStringLiteral("reason")).Type() == TJSONType::jtString)
            stop.Reason = message.S(QStringLiteral("reason"));
        // Set before the callback: its handler may step or resume at once, which clears the flag,
        // and setting it afterwards would mark a running script as stopped.
        fBroken = true;
        if (OnBroken)
            OnBroken(this, stop);
    } else if (command == QStringLiteral("watches")) {
        problem = MissingMember(message, QStringLiteral("watches"), TJSONType::jtArray);
        if (!problem.isEmpty()) {
            skip(problem);
            return;
        }
        if (OnWatchValues)
            OnWatchValues(this, WatchValues(message.A(QStringLiteral("watches"))));
    }
    // Other commands are not for this side.
}

// Reached when a length line cannot be read: the frame boundaries are lost, so no later message
// could be found. Pump has stopped the reader before it calls this.
void TDravoConnection::HandleBrokenStream(const QString& aReason)
{
    if (OnError)
        OnError(this, QStringLiteral("The debugger sent an unreadable message (%1); the debug "
                                     "session is ended.")
                          .arg(aReason));
    if (fProcess && fProcess->State() == isRunning) {
        // Its end goes the usual way: channels closed, OnTermination.
        fProcess->KillProcessTree();
    } else if (fConnected) {
        // With no running process left, no end will be reported later, so the session is closed
        // and reported here.
        fConnected = false;
        fBroken = false;
        DisconnectChannels();
        if (OnTermination)
            OnTermination(this);
    }
}

// ---- Event reader ----------------------------------------------------------------------------

TCommThread::TCommThread(TDravoConnection* aLink) : QObject(aLink), fLink(aLink)
{
    // Despite the name no thread is started: both handlers run in the event loop that serves the
    // channel.
    TIPCChannel* channel = fLink->fChannel2;
    channel->OnReadyRead = [this](TIPCChannel*) { Pump(); };
    channel->OnDisconnected = [this](TIPCChannel*) { Finish(); };
}

TCommThread::~TCommThread()
{
    Stop();
}

void TCommThread::Run(TDravoConnection* aLink)
{
    if (aLink->fReader) {
        aLink->fReader->Stop();
        aLink->fReader->deleteLater();
    }
    aLink->fReader = new TCommThread(aLink);
    // Frames that arrived before the handlers were set have already raised their signal, so they
    // are picked up by hand.
    aLink->fReader->Pump();
}

void TCommThread::Stop()
{
    if (fStopped)
        return;
    fStopped = true;
    fQueue.clear();
    TIPCChannel* channel = fLink->fChannel2;
    // A reader that has been replaced must leave the handlers alone, since they belong to its
    // successor.
    if (fLink->fReader == this) {
        channel->OnReadyRead = nullptr;
        channel->OnDisconnected = nullptr;
    }
}

// Moves all complete frames into the queue. A bad length line is only noted: the good frames
// before it are still handled, and Pump reports the failure after them.
void TCommThread::Collect()
{
    if (!fFailure.isEmpty())
        return;
    QByteArray frame;
    try {
        fLink->fChannel2->Collect();
        while (fLink->fChannel2->TryRead(frame))
            fQueue.push_back(frame);
    } catch (const EDravoFrameError& e) {
        fFailure = e.Message();
    }
}

// Hands the queued frames to the connection one at a time and in order. Handlers may show a dialog
// or end the session, so after each one the reader checks whether it still exists and still runs.
void TCommThread::Pump()
{
    if (fStopped)
        return;
    Collect();
    // A handler running a nested event loop: the outer call goes on with the queue.
    if (fHandling)
        return;
    QPointer<TCommThread> self(this);
    fHandling = true;
    while (!fStopped) {
        if (fQueue.empty())
            Collect();
        if (fQueue.empty())
            break;
        // Taken off the queue before it is handled, so a nested call may append freely and a
        // handler that throws does not get the same frame twice.
        const QByteArray text = std::move(fQueue.front());
        fQueue.pop_front();
        try {
            fLink->HandleMessage(text);
        } catch (const std::exception& e) {
            // One failed event does not stop the ones behind it. If the handler destroyed the
            // reader, the link can no longer be reached from here.
            if (self && fLink->OnError)
                fLink->OnError(fLink, QStringLiteral("INTERNAL FAIL! Debugger event failed: ") +
                                          QString::fromUtf8(e.what()));
        }
        if (!self)
            return;
    }
    fHandling = false;
    if (!fStopped && !fFailure.isEmpty()) {
        // Copied because handling the broken stream may end the session and take this reader with
        // it.
        const QString reason = fFailure;
        Stop();
        fLink->HandleBrokenStream(reason);
    }
}

// Handles what is left and then reports a message cut short. Draining and the callbacks can lead
// back here from the channel's end and the process's end, so fFinishing turns nested calls away.
void TCommThread::Finish()
{
    if (fStopped || fFinishing)
        return;
    fFinishing = true;
    QPointer<TCommThread> self(this);
    // What arrived before the end is handled, unless a handler is still running: then the
    // session ends beneath it and nothing more is handled after the end is reported.
    if (!fHandling)
        Pump();
    if (!self || fStopped)
        return;
    // Read before the channel is disconnected, which clears both numbers. A length of 100 followed
    // by 60 bytes gives "60 of 100"; with only the digits "12" and no line feed, 2 bytes of the
    // length line are reported.
    const TDravoFrameReader& frames = fLink->fChannel2->Frames();
    const qsizetype pending = frames.PendingBytes();
    const qsizetype expected = frames.ExpectedBytes();
    Stop();
    if (pending > 0 && fLink->OnError)
        fLink->OnError(fLink,
                       expected >= 0
                           ? QStringLiteral("The debugger's connection ended in the middle of a "
                                            "message (%1 of %2 bytes received).")
                                 .arg(pending)
                                 .arg(expected)
                           : QStringLiteral("The debugger's connection ended in the middle of a "
                                            "message (%1 bytes of its length line received).")
                                 .arg(pending));
    fFinishing = false;
}

// ---- Shell -----------------------------------------------------------------------------------

TDravoShell::TDravoShell(QObject* aParent)
    : TDravoConnection(aParent), fAlive(std::make_shared<bool>(true))
{
    // Every reply is read whole by GetOutput, which waits between the pieces.
    fChannel->SetReadPiece(1 << 20);
    fChannel2->SetReadPiece(1 << 20);
}

TDravoShell::~TDravoShell()
{
    *fAlive = false;
    fConnected = false;
    if (fProcess && fProcess->State() == isRunning) {
        // The end of a shell that is being destroyed must not be reported to it.
        fProcess->OnTerminate = nullptr;
        fProcess->KillProcessTree();
    }
}

// The offset is added here, so aPort is the unshifted port; passing fPort, which already holds the
// sum, would shift it twice.
QString TDravoShell::BuildShellCommandLine(const QString& aInterpreter, const QString& aScriptPath,
                                           int aPort)
{
    return aInterpreter + ' ' + DoubleQuoted(aScriptPath) + ' ' +
           QString::number(aPort + ShellPortOffset) + QStringLiteral(" shell");
}

// Starts the script in shell mode. It sends no "go" message and has no reader, and its connecting
// is limited by time instead of attempts.
void TDravoShell::TryInitForShellUsage(const QString& aInterpreter, const QString& aScriptPath,
                                       int aPort)
{
    ++fSessionSerial;
    ResetSession();
    fHost = QStringLiteral("localhost");
    fPort = aPort + ShellPortOffset;
    fOutputTail.clear();
    ProcessExitCode = NoExitCode;
    if (aInterpreter.trimmed().isEmpty())
        throw EDravoShellError(QStringLiteral("Don't know what Python Environment to work with! "
                                              "Please set a Python Environment."));
    for (int port : {fPort, fPort + 1})
        if (port < 1 || port > 65535 || PortInUse(port))
            throw EDravoShellError(
                QStringLiteral("Cannot initiate the shell process! Details: port %1 on 127.0.0.1 "
                               "is already in use by another program.")
                    .arg(port));

    TIDEProcess& process = Process();
    process.HideWindows = true;
    // Must be set before NewSecret, which then sends the secret through standard input; the
    // shell's command line has no place for a secret file.
    process.RedirectIO = true;
    NewSecret(process);
    process.CmdLine = BuildShellCommandLine(aInterpreter, aScriptPath, aPort);
    try {
        process.Run();
    } catch (const EIDEProcessError& e) {
        throw EDravoShellError(
            QStringLiteral("Cannot initiate the shell process! Details: %1").arg(e.Message()));
    }

    // The window stays responsive while the interpreter starts. The ports are tried as soon as
    // the script can listen, and again until it does, however slow the interpreter's start.
    const std::shared_ptr<bool> alive = fAlive;
    QElapsedTimer sinceStart;
    sinceStart.start();
    for (;;) {
        // Tested before any member is used, because an event handled during the wait may have
        // destroyed this object.
        if (!*alive)
            throw EDravoShellError(QStringLiteral("The shell was closed while it started."));
        try {
            Connect();
            break;
        } catch (const ESocketError& e) {
            // A process that has ended stops the retries at once instead of using up the time
            // limit.
            if (fProcess->State() == isRunning && sinceStart.elapsed() < ConnectTimeoutMs) {
                WaitProcessingEvents(ConnectRetryMs);
                continue;
            }
            QString details = e.Message();
            if (fProcess->State() == isTerminated)
                details += QStringLiteral(" (the shell process ended with exit code %1%2)")
                               .arg(ProcessExitCode)
                               .arg(fOutputTail.trimmed().isEmpty()
                                        ? QString()
                                        : QStringLiteral(": ") + fOutputTail.trimmed().right(400));
            DisconnectChannels();
            throw EDravoShellError(
                QStringLiteral("Cannot connect to the shell process! Details: %1 - %2")
                    .arg(QStringLiteral("ESocketError"), details));
        }
    }
    DoConnected();
}

// Leaves out the event reader of the base class: it would take from the event channel the very
// frames that GetOutput waits for.
void TDravoShell::DoConnected()
{
    fConnected = true;
}

// Only sends the line. Its output and reply are fetched by GetOutput, and the answer here is false
// whatever comes of it.
bool TDravoShell::TryEval(const QString& aLine)
{
    TJSONValue message = TJSONValue::NewObject();
    message.Set(QStringLiteral("input"), aLine);
    SendJson(message);
    return false;
}

QString TDravoShell::DecodeResponsively(const QByteArray& aBytes)
{
    // Megabytes of output take a while to decode: the window is served between the pieces.
    constexpr qsizetype Piece = 1 << 20;
    if (aBytes.size() <= Piece)
        return QString::fromUtf8(aBytes);
    // The decoder remembers a character cut by the border between two pieces: when the first of
    // the three bytes of "€" ends one piece, it is completed from the next. Decoding each piece by
    // itself would spoil it.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text;
    // UTF-8 never decodes to more QChars than it has bytes, so the text does not have to grow on
    // the way.
    text.reserve(aBytes.size());
    const std::shared_ptr<bool> alive = fAlive;
    for (qsizetype at = 0; at < aBytes.size(); at += Piece) {
        text +=
            decoder.decode(QByteArrayView(aBytes).sliced(at, std::min(Piece, aBytes.size() - at)));
        // User input waits meanwhile, so no key or click can start another command in the middle
        // of this one.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!*alive)
            break;
    }
    return text;
}

// Answers the text of one command. With OnOutput set, the pieces go there as they come and only
// the final reply is returned; without it the pieces are put in front of the reply. Both channels
// must be read to their end, or the rest would be taken for the next command's output.
QString TDravoShell::GetOutput()
{
    // This share keeps the flag readable after the object is gone, so it can be tested after each
    // wait without touching a member.
    const std::shared_ptr<bool> alive = fAlive;
    try {
        // The pieces come on the event channel, an empty frame ends them; the reply follows on
        // the command channel. Each piece is whole UTF-8.
        QString streamed;
        for (;;) {
            const QByteArray piece = fChannel2->Read();
            if (!*alive)
                throw ESocketError(QStringLiteral("Socket not connected."));
            if (piece.isEmpty())
                break;
            const QString text = QString::fromUtf8(piece);
            if (OnOutput) {
                OnOutput(text);
                if (!*alive)
                    throw ESocketError(QStringLiteral("Socket not connected."));
            } else {
                streamed += text;
            }
            // Pieces that arrived together still leave the window a turn between them.
            QCoreApplication::processEvents();
            if (!*alive)
                throw ESocketError(QStringLiteral("Socket not connected."));
        }
        return streamed + DecodeResponsively(fChannel->Read());
    } catch (const ESocketError&) {
        // A lost connection, a cancelled read and a closed shell all reach the caller as this one
        // exception.
        throw EDravoShellError(QStringLiteral("Shell process is dead! Will start a new shell.."));
    } catch (const EDravoFrameError& e) {
        // The frame boundaries are lost for good, so this process is of no more use, even if it
        // still runs.
        if (*alive && fProcess && fProcess->State() == isRunning)
            fProcess->KillProcessTree();
        throw EDravoShellError(
            QStringLiteral("The shell sent an unreadable reply (%1). Will start a new shell..")
                .arg(e.Message()));
    }
}

bool TDravoShell::Interrupt()
{
    const qint64 pid = ProcessId();
    // Matters beyond tidiness: kill() with 0 would signal the IDE's own process group, and with -1
    // every process it may signal.
    if (pid <= 0 || !fProcess || fProcess->State() != isRunning)
        return false;
    // The signal goes to the interpreter alone, not to its group, and Python turns it into
    // KeyboardInterrupt by default. True means that it was sent, not that the command has stopped.
    return ::kill(pid_t(pid), SIGINT) == 0;
}

// GetOutput may be waiting on either channel, so both are woken; it then throws EDravoShellError.
// The process is killed as well, since the rest of its output would otherwise be mixed into the
// next reply.
void TDravoShell::CancelOutput()
{
    if (fProcess && fProcess->State() == isRunning)
        fProcess->KillProcessTree();
    fChannel2->CancelRead();
    fChannel->CancelRead();
}
