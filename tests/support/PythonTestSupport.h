#pragma once
// The machine's real Python interpreter, for tests that run or detect one, and the ports its
// debug sessions use.
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>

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

// Two neighbouring free ports on 127.0.0.1 (the debugger's command and event channels), so that
// sessions of tests running side by side never meet; 0 when none was found.
inline int FreePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress::LocalHost, 0))
            continue;
        const int port = first.serverPort();
        QTcpServer second;
        if (port < 65535 && second.listen(QHostAddress::LocalHost, quint16(port + 1)))
            return port;
    }
    return 0;
}
