#include "Middleware/uPythonErrorHiliter.h"

#include "Editor/CoreEditorAdapter.h"
#include "Platform/Exception.h"
#include "Platform/uJson.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uProcessCapture.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <climits>
#include <utility>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A hanging interpreter must not hold the process-wide capture for long.
constexpr int kScriptTimeLimitMs = 10000;

// Creates the file with the bytes, readable and writable by its owner only. Anything already
// there (a symbolic link too) makes it fail, and so does a short write, which removes the file.
bool WriteNewPrivateFile(const QString& aFileName, const QByteArray& aBytes)
{
    const QByteArray path = QFile::encodeName(aFileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype written = 0;
    while (ok && written < aBytes.size()) {
        const ssize_t n =
            ::write(fd, aBytes.constData() + written, size_t(aBytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += n;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(path.constData());
    return ok;
}

[[noreturn]] void RaiseOutput(const QStringList& aOutput)
{
    QString text;
    for (const QString& line : aOutput)
        text += line + QLatin1Char('\n');
    throw Exception(text);
}

} // namespace

QString TPythonErrorHiliter::NewDumpFileName()
{
    // The folder is the process's own (mode 0700); the number makes the name one pass's own.
    static std::atomic<quint64> passes{0};
    return GetTempDirectory() + QStringLiteral("editordump%1").arg(++passes);
}

QString TPythonErrorHiliter::TooLargeNote()
{
    return QStringLiteral("Error marks are off for this file: it is larger than %1 MB")
        .arg(MaxCheckedBytes / (1024 * 1024));
}

QString TPythonErrorHiliter::OutOfMemoryNote()
{
    return QStringLiteral("Error marks are off for this file: checking it needs more than %1 MB "
                          "of memory")
        .arg(AddressSpaceLimit / (1024 * 1024));
}

std::shared_ptr<TErrorHilitingRequest> TPythonErrorHiliter::NewRequest()
{
    return std::make_shared<TRequest>();
}

void TPythonErrorHiliter::Prepare(TErrorHilitingRequest& aRequest)
{
    auto& request = static_cast<TRequest&>(aRequest);
    TPythonEnvironment* environment =
        PythonEnvironmentService ? PythonEnvironmentService->CurrentEnvironment() : nullptr;
    request.fEnvironmentPath = environment ? environment->ExecutablePath.trimmed() : QString();
    if (request.fEnvironmentPath.isEmpty() || !request.fMemo)
        return;
    // The length costs nothing; a text too long to check is not even copied.
    if (request.fMemo->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) > MaxCheckedBytes) {
        request.fStatusNote = TooLargeNote();
        return;
    }
    // Only the copy is taken here; the worker writes it.
    request.fText = request.fMemo->AllBytes();
    request.fDumpFile = NewDumpFileName();
}

void TPythonErrorHiliter::Analyse(TErrorHilitingRequest& aRequest)
{
    auto& request = static_cast<TRequest&>(aRequest);
    // Each pass starts with an empty list of its own, so without an interpreter the marks of
    // the editor are cleared, never replaced by another pass's errors.
    request.fErrors.clear();
    // The copy is let go as soon as it is written, or at once by a pass that writes nothing.
    QByteArray text = std::exchange(request.fText, QByteArray());
    // A pass superseded while it waited for its start is not worth a dump or an interpreter run.
    if (request.fEnvironmentPath.isEmpty() || request.fDumpFile.isEmpty() || request.Terminated)
        return;
    // A dump that cannot be made anew skips the pass: the script must read this pass's text and
    // no other.
    if (!WriteNewPrivateFile(request.fDumpFile, text))
        return;
    text = QByteArray();
    const auto removeDump = qScopeGuard([&request] { QFile::remove(request.fDumpFile); });
    if (request.Terminated)
        return;
    const QString commandLine =
        request.fEnvironmentPath + QLatin1Char(' ') +
        DoubleQuoted(AppPaths.HelperFolder + QStringLiteral("dumperrors.py")) + QLatin1Char(' ') +
        DoubleQuoted(request.fDumpFile);
    QStringList output;
    const int status =
        ExecuteAndCapture(commandLine, output, kScriptTimeLimitMs, AddressSpaceLimit);
    if (request.Terminated)
        return;
    // Out of memory the script says so by its status; an interpreter that could not even say so
    // is ended by a signal.
    if (status == ScriptOutOfMemory || status >= 128) {
        request.fStatusNote = OutOfMemoryNote();
        return;
    }
    ParseOutput(output, request);
}

void TPythonErrorHiliter::ParseOutput(const QStringList& aOutput, TErrorHilitingRequest& aRequest)
{
    aRequest.fErrors.clear();
    if (aOutput.join(QString()).trimmed().isEmpty())
        return;
    TJSONValue value;
    try {
        value = TJSONValue::Parse(aOutput.join(QLatin1Char('\n')).toUtf8(), TJSONMode::jmLenient);
    } catch (const EJSONError&) {
        RaiseOutput(aOutput);
    }
    if (!value.IsArray() || value.Count() != 4 || !value.At(0).IsString() ||
        !value.At(1).IsString() || !value.At(2).IsInteger() || !value.At(3).IsInteger())
        RaiseOutput(aOutput);
    const qint64 line = value.At(2).AsInteger();
    const qint64 offset = value.At(3).AsInteger();
    // A line the editor cannot have marks nothing; the apply step clamps the offset.
    if (line < 1 || line > INT_MAX)
        return;
    aRequest.AddError(value.At(0).AsString(), value.At(1).AsString(), int(line - 1),
                      int(std::clamp<qint64>(offset, 0, INT_MAX)));
}
