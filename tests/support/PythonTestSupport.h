#pragma once
// The machine's real Python interpreter, for tests that run or detect one, and the ports its
// debug sessions use.
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Standard output of a finished run, with standard input at its end.
inline QString RunForOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The real file of the interpreter that "python3" starts here, through any links or shims.
inline const QString& MachinePython()
{
    static const QString path = [] {
        QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty())
            python = "/usr/bin/python3";
        return QFileInfo(
                   RunForOutput(python, {"-c", "import sys; print(sys.executable)"}).trimmed())
            .canonicalFilePath();
    }();
    return path;
}

// "3.N" of an interpreter.
inline QString PythonVersionOf(const QString& python)
{
    return RunForOutput(python, {"-c", "import sys; print('%d.%d' % sys.version_info[:2])"})
        .trimmed();
}

// Claims aPort for the rest of this process among all test processes on the machine: a name in
// the abstract socket namespace, which the kernel frees when the process ends. A port that is
// free now may still be the target of another test's connection attempts (a session waiting
// for a script that never listens), so a free port alone does not keep sessions apart.
inline bool ClaimTestPort(int aPort)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = "velmor-test-port-" + QByteArray::number(aPort);
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return false;
    }
    return true; // kept open until the process ends
}

// Two neighbouring free ports on 127.0.0.1 (the debugger's command and event channels), so that
// sessions of tests running side by side never meet; 0 when none was found. They are taken below
// the system's range for automatic ports: a port the kernel handed out (to another test's
// outgoing connection, say) could otherwise take the second port before the session binds it.
inline int FreePortPair()
{
    int low = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        low = QString::fromLatin1(range.readAll()).split(' ', Qt::SkipEmptyParts).value(0).toInt();
    const int first = 10000, last = qMax(first + 1000, qMin(low, 65536) - 2);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = first + int(QRandomGenerator::global()->bounded(last - first));
        QTcpServer a, b;
        if (a.listen(QHostAddress::LocalHost, quint16(port)) &&
            b.listen(QHostAddress::LocalHost, quint16(port + 1)) && ClaimTestPort(port) &&
            ClaimTestPort(port + 1))
            return port;
    }
    return 0;
}
