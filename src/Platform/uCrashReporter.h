#pragma once
// The crash reporter: a fatal signal, an exception that escapes the event loop or one that ends
// the program writes a plain-text report (version, build, what happened, backtrace) to one file;
// a report left by an earlier run is uploaded in the background at the next start.
#include <QString>
#include <QUrl>

// Where reports go and are sent, and the first line of every report. Installs the handlers for
// SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL and for std::terminate (once per process).
void ConfigureCrashReporter(const QString& aReportFile, const QUrl& aUploadUrl,
                            const QString& aHeader);
QString CrashReportFile();

// Writes the report of an exception that nobody handled. The caller decides whether the program
// goes on.
void ReportEscapedException(const QString& aWhat);

// Posts a report file left by an earlier run to the upload address without waiting for it; after
// a successful upload the file is renamed to "<name>.sent" so it is sent once. Needs a running
// event loop to make progress; abandoned when the program ends first.
void SendPendingCrashReport();
