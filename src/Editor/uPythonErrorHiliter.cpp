#include "Editor/uPythonErrorHiliter.h"

#include "Editor/CoreEditorAdapter.h"
#include "Platform/Exception.h"
#include "Platform/uJson.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uProcessCapture.h"

#include <QFile>

#include <algorithm>
#include <climits>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A hanging interpreter must not hold the process-wide capture for long.
constexpr int kScriptTimeLimitMs = 10000;

// Creates or overwrites the file with the bytes, readable and writable by its owner only, and
// never through a symbolic link planted in its place.
bool WritePrivateFile(const QString& aFileName, const QByteArray& aBytes)
{
    const QByteArray path = QFile::encodeName(aFileName);
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    return ::close(fd) == 0 && ok;
}

[[noreturn]] void RaiseOutput(const QStringList& aOutput)
{
    QString text;
    for (const QString& line : aOutput)
        text += line + QLatin1Char('\n');
    throw Exception(text);
}

} // namespace

QString TPythonErrorHiliter::DumpFileName()
{
    // The folder is the process's own (mode 0700), so the name is per process and per user.
    return GetTempDirectory() + QStringLiteral("editordump");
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
    // A dump that cannot be written leaves no file name: the script would read an older dump,
    // perhaps of another file, and its errors would land on this one.
    const QString dump = DumpFileName();
    if (WritePrivateFile(dump, request.fMemo->AllBytes()))
        request.fDumpFile = dump;
}

void TPythonErrorHiliter::Analyse(TErrorHilitingRequest& aRequest)
{
    auto& request = static_cast<TRequest&>(aRequest);
    // Each pass starts with an empty list of its own, so without an interpreter the marks of
    // the editor are cleared, never replaced by another pass's errors.
    request.fErrors.clear();
    if (request.fEnvironmentPath.isEmpty() || request.fDumpFile.isEmpty())
        return;
    const QString commandLine =
        request.fEnvironmentPath + QLatin1Char(' ') +
        DoubleQuoted(AppPaths.ProgramFolder + QStringLiteral("dumperrors.py")) + QLatin1Char(' ') +
        DoubleQuoted(request.fDumpFile);
    QStringList output;
    ExecuteAndCapture(commandLine, output, kScriptTimeLimitMs);
    if (request.Terminated)
        return;
    ParseOutput(output, request);
}

void TPythonErrorHiliter::ParseOutput(const QStringList& aOutput, TErrorHilitingRequest& aRequest)
{
    aRequest.fErrors.clear();
    if (aOutput.join(QString()).trimmed().isEmpty())
        return;
    TJSONValue value;
    try {
        value = TJSONValue::Parse(aOutput.join(QLatin1Char('\n')).toUtf8(), TJSONMode::jmStrict);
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
