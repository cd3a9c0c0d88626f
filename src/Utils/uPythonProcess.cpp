#include "Utils/uPythonProcess.h"

#include "Platform/uJson.h"

#include <QTcpSocket>

// Bodies follow; the interface is what the debugger service builds on.

void TDravoFrameReader::Feed(QByteArrayView) {}
bool TDravoFrameReader::Next(QByteArray&)
{
    return false;
}
void TDravoFrameReader::Clear() {}
QByteArray MakeFrame(QByteArrayView aText)
{
    return QByteArray::number(aText.size()) + '\n' + aText.toByteArray();
}

TIPCChannel::TIPCChannel(QObject* aParent) : QObject(aParent), fSocket(new QTcpSocket(this)) {}
TIPCChannel::~TIPCChannel() = default;
void TIPCChannel::Connect(const QString&, int) {}
void TIPCChannel::Disconnect() {}
bool TIPCChannel::Connected() const
{
    return false;
}
void TIPCChannel::Write(QByteArrayView) {}
void TIPCChannel::WriteFrame(QByteArrayView) {}
QByteArray TIPCChannel::Read()
{
    return {};
}
bool TIPCChannel::TryRead(QByteArray&)
{
    return false;
}
void TIPCChannel::CancelRead() {}
void TIPCChannel::ReadSocket() {}

TDravoConnection::TDravoConnection(QObject* aParent)
    : QObject(aParent), fChannel(new TIPCChannel(this)), fChannel2(new TIPCChannel(this))
{}
TDravoConnection::~TDravoConnection() = default;
TIDEProcess& TDravoConnection::Process()
{
    if (!fProcess)
        fProcess = std::make_unique<TIDEProcess>();
    return *fProcess;
}
bool TDravoConnection::ConfigureFromTask(const std::function<bool(TIDEProcess&)>& aConfigure)
{
    return aConfigure(Process());
}
TDravoStartResult TDravoConnection::InitProcess(const TDravoLaunch&)
{
    return TDravoStartResult::dsrCancelled;
}
void TDravoConnection::Connect() {}
void TDravoConnection::ResumeDebugging() {}
void TDravoConnection::StepInto() {}
void TDravoConnection::StepOver() {}
void TDravoConnection::RunUntilReturn() {}
void TDravoConnection::OnWatchesChange() {}
void TDravoConnection::Terminate() {}
QString TDravoConnection::BuildCommandLine(const TDravoLaunch&)
{
    return {};
}
TJSONValue TDravoConnection::BuildBreakpoints(const QList<TDravoBreakpoint>&)
{
    return {};
}
TJSONValue TDravoConnection::BuildWatches(const QStringList&)
{
    return {};
}
TJSONValue TDravoConnection::BuildOptions(int)
{
    return {};
}
TJSONValue TDravoConnection::BuildGoMessage() const
{
    return {};
}
void TDravoConnection::SendJson(const TJSONValue&, bool, bool) {}
void TDravoConnection::DoConnected() {}
void TDravoConnection::DoRawRead(const QString&) {}
void TDravoConnection::DoProcessTerminated(std::uint32_t) {}
void TDravoConnection::DoDisconnected() {}
void TDravoConnection::DisconnectChannels() {}
void TDravoConnection::ResetSession() {}
void TDravoConnection::HandleMessage(const QByteArray&) {}
void TDravoConnection::HandleBrokenStream(const QString&) {}

TCommThread::TCommThread(TDravoConnection* aLink) : fLink(aLink) {}
TCommThread::~TCommThread() = default;
void TCommThread::Run(TDravoConnection*) {}
void TCommThread::Stop() {}
void TCommThread::Pump() {}

TDravoShell::TDravoShell(QObject* aParent)
    : TDravoConnection(aParent), fAlive(std::make_shared<bool>(true))
{}
TDravoShell::~TDravoShell() = default;
void TDravoShell::TryInitForShellUsage(const QString&, const QString&, int) {}
bool TDravoShell::TryEval(const QString&)
{
    return false;
}
QString TDravoShell::GetOutput()
{
    return {};
}
void TDravoShell::CancelOutput() {}
QString TDravoShell::BuildShellCommandLine(const QString&, const QString&, int)
{
    return {};
}
void TDravoShell::DoConnected() {}
