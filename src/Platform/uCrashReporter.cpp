#include "Platform/uCrashReporter.h"

#include "Platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <atomic>
#include <csignal>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace {
QString gReportFile;
QUrl gUploadUrl;
QString gHeader;

// The signal path may use only what is async-signal-safe: these are filled beforehand.
char gReportPathC[4096];
char gHeaderC[512];
std::atomic<bool> gReportWritten{false};
bool gInstalled = false;
const int FatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int UploadTimeoutMs = 10000;
// Only the start of a report larger than this is sent.
constexpr qint64 MaxUploadSize = 1024 * 1024;

void CopyToBuffer(const QByteArray& from, char* to, size_t size)
{
    const size_t n = std::min(size - 1, size_t(from.size()));
    std::memcpy(to, from.constData(), n);
    to[n] = '\0';
}

void WriteText(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV (segmentation fault)";
    case SIGABRT:
        return "SIGABRT (abort)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    default:
        return "unknown signal";
    }
}

void FatalSignalHandler(int sig)
{
    if (!gReportWritten.exchange(true) && gReportPathC[0] != '\0') {
        const int fd = ::open(gReportPathC, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            WriteText(fd, gHeaderC);
            WriteText(fd, "Fatal signal: ");
            WriteText(fd, SignalName(sig));
            WriteText(fd, "\n\nBacktrace:\n");
            void* frames[64];
            backtrace_symbols_fd(frames, backtrace(frames, 64), fd);
            ::close(fd);
        }
    }
    // The handler was installed with SA_RESETHAND: the default action ends the process with the
    // signal, so the parent sees a crash and not an exit.
    ::raise(sig);
}

QString Backtrace()
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    QString text;
    for (int i = 0; symbols && i < count; ++i)
        text += QString::fromLocal8Bit(symbols[i]) + QLatin1Char('\n');
    free(symbols);
    return text;
}

void WriteReport(const QString& what)
{
    if (gReportFile.isEmpty())
        return;
    const QString text =
        gHeader + QStringLiteral("Time: ") + QDateTime::currentDateTimeUtc().toString(Qt::ISODate) +
        QStringLiteral("\n") + what + QStringLiteral("\n\nBacktrace:\n") + Backtrace();
    try {
        WriteFileAtomically(gReportFile, text.toUtf8());
    } catch (const Exception& e) {
        std::cerr << "velmor: cannot write the crash report: " << e.what() << '\n';
    }
}

void TerminateHandler()
{
    QString what = QStringLiteral("Terminated");
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = QStringLiteral("Unhandled exception: ") + QString::fromUtf8(e.what());
        } catch (...) {
            what = QStringLiteral("Unhandled exception of an unknown type");
        }
    }
    std::cerr << "velmor: " << what.toStdString() << '\n';
    if (!gReportWritten.exchange(true))
        WriteReport(what);
    std::abort();
}

void InstallHandlers()
{
    if (gInstalled)
        return;
    gInstalled = true;
    // The first backtrace() loads the unwinder, which allocates; do it now rather than in a
    // signal handler.
    void* frames[1];
    backtrace(frames, 1);
    // A stack overflow leaves no stack for the handler: give it its own.
    static char alternateStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alternateStack;
    ss.ss_size = sizeof alternateStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa
    {
    };
    sa.sa_handler = FatalSignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (int sig : FatalSignals)
        sigaction(sig, &sa, nullptr);
    std::set_terminate(TerminateHandler);
}
} // namespace

void ConfigureCrashReporter(const QString& aReportFile, const QUrl& aUploadUrl,
                            const QString& aHeader)
{
    gReportFile = aReportFile;
    gUploadUrl = aUploadUrl;
    gHeader = aHeader.endsWith(QLatin1Char('\n')) ? aHeader : aHeader + QLatin1Char('\n');
    CopyToBuffer(QFile::encodeName(aReportFile), gReportPathC, sizeof gReportPathC);
    CopyToBuffer(gHeader.toUtf8(), gHeaderC, sizeof gHeaderC);
    InstallHandlers();
}

QString CrashReportFile()
{
    return gReportFile;
}

void ReportEscapedException(const QString& aWhat)
{
    std::cerr << "velmor: " << aWhat.toStdString() << '\n';
    WriteReport(aWhat);
}

void SendPendingCrashReport()
{
    if (gReportFile.isEmpty() || !gUploadUrl.isValid() || !QCoreApplication::instance())
        return;
    // A host under ".invalid" never resolves; looking it up would only hold the exit up, since
    // Qt waits for running name lookups when the program ends.
    if (gUploadUrl.host().endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive))
        return;
    QFile file(gReportFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray report = file.read(MaxUploadSize);
    file.close();

    QCoreApplication* app = QCoreApplication::instance();
    auto* manager = new QNetworkAccessManager(app);
    QNetworkRequest request(gUploadUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    request.setTransferTimeout(UploadTimeoutMs);
    QNetworkReply* reply = manager->post(request, report);
    const QString reportFile = gReportFile;
    QObject::connect(
        reply, &QNetworkReply::finished, manager, [manager, reply, reportFile, report] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A report written by this run since the upload began is a different one: it stays.
            QFile current(reportFile);
            const bool same =
                current.open(QIODevice::ReadOnly) && current.read(MaxUploadSize) == report;
            current.close();
            if (same && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
                const QString sent = reportFile + QStringLiteral(".sent");
                QFile::remove(sent);
                QFile::rename(reportFile, sent);
            }
            reply->deleteLater();
            manager->deleteLater();
        });
    // An upload still running when the event loop ends is given up there, while the application
    // is whole: left to go with the application object, the manager's network thread does not
    // stop in time, and the manager and its request are never freed.
    const QPointer<QNetworkAccessManager> owner = manager;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [owner, reply] {
        if (!owner)
            return;
        QObject::disconnect(reply, nullptr, owner, nullptr);
        reply->abort();
        delete owner.data();
    });
}
