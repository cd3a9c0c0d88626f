#include "Middleware/uBuiltinCompletion.h"

#include "Editor/BufferPageEx.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/uCommandLine.h"
#include "Platform/uJson.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uProcessCapture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <chrono>

namespace {

// How far a definition's parameter list is followed, in bytes.
constexpr qsizetype kParameterListLimit = 2000;

bool IsIdentifierByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (static_cast<unsigned char>(c) & 0x80) != 0;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A hanging interpreter must not hold the process-wide capture for long.
constexpr int kScriptTimeLimitMs = 10000;
// How often a caller waiting for another one's reading looks whether it should give up.
constexpr auto kWaitSliceMs = std::chrono::milliseconds(50);
// The first line of a kept dump; a file without it is not one.
const QByteArray kDiskCacheMagic = "velmor-builtins 1";

} // namespace

// ---- Words and snippets ------------------------------------------------------------------------

std::shared_ptr<TCodeCompletionRequest> TDefaultCompletion::NewRequest()
{
    return std::make_shared<TWordsRequest>();
}

void TDefaultCompletion::Prepare(TCodeCompletionRequest& aRequest)
{
    auto& request = static_cast<TWordsRequest&>(aRequest);
    TBufferPageEx* buffer = aRequest.Params.Buffer;
    TCoreEditorControl* editor = buffer ? buffer->Memo() : nullptr;
    if (!editor)
        return;
    // Only a copy of the text here: the words are made on the worker.
    editor->IdentifierSource(request.Text, request.Lister);
    TceSnippets& snippets = editor->Snippets();
    for (int i = 0; i < snippets.Count(); ++i) {
        TceSnippet* snippet = snippets.GetSnippet(i);
        // A snippet without a trigger cannot be expanded by Tab, so it is not offered either.
        if (!snippet->Trigger().isEmpty())
            request.Snippets.emplace_back(snippet->Trigger(), snippet);
    }
}

void TDefaultCompletion::AddWordsAndSnippets(TCodeCompletionRequest& aRequest)
{
    auto& request = static_cast<TWordsRequest&>(aRequest);
    if (request.Lister) {
        const QStringList words =
            TCoreEditorControl::DistinctIdentifiers(request.Text, request.Lister);
        for (const QString& word : words) {
            TceCodeCompletionResultItem* item = aRequest.Results.Add();
            item->DisplayName = word;
            item->CompletionTypeStr = QStringLiteral("word");
        }
    }
    for (const auto& [trigger, snippet] : request.Snippets) {
        TceCodeCompletionResultItem* item = aRequest.Results.Add();
        item->DisplayName = trigger;
        item->CompletionTypeStr = QStringLiteral("snippet");
        item->Data = snippet;
    }
}

void TDefaultCompletion::Compute(TCodeCompletionRequest& aRequest)
{
    AddWordsAndSnippets(aRequest);
    PumpResults(aRequest);
}

// ---- Python built-ins --------------------------------------------------------------------------

std::shared_ptr<TCodeCompletionRequest> TPythonCompletion::NewRequest()
{
    return std::make_shared<TRequest>();
}

TPythonCompletion::~TPythonCompletion()
{
    fStopping = true;
    {
        const std::lock_guard lock(fCacheLock);
    }
    fCacheChanged.notify_all();
    fWarmUpWorkers.JoinAll();
    StopAndJoin();
}

QString TPythonCompletion::CurrentCommandLine() const
{
    TPythonEnvironment* environment =
        PythonEnvironmentService ? PythonEnvironmentService->CurrentEnvironment() : nullptr;
    if (environment && !environment->ExecutablePath.trimmed().isEmpty())
        return environment->ExecutablePath.trimmed() + QLatin1Char(' ') +
               DoubleQuoted(PathJoin(AppPaths.HelperFolder, QStringLiteral("dumpbuiltins.py")));
    return fBuiltinsExecutable;
}

void TPythonCompletion::Prepare(TCodeCompletionRequest& aRequest)
{
    TDefaultCompletion::Prepare(aRequest);
    fBuiltinsExecutable = CurrentCommandLine();
    static_cast<TRequest&>(aRequest).BuiltinsExecutable = fBuiltinsExecutable;
}

void TPythonCompletion::Compute(TCodeCompletionRequest& aRequest)
{
    // Words and snippets show at once; the built-ins join them when the interpreter answered.
    AddWordsAndSnippets(aRequest);
    PumpResults(aRequest);
    const QString commandLine = static_cast<TRequest&>(aRequest).BuiltinsExecutable;
    if (commandLine.isEmpty() || aRequest.Terminated)
        return;
    std::vector<TBuiltin> builtins;
    if (!Builtins(
            commandLine, [&aRequest] { return aRequest.Terminated.load(); }, builtins))
        return;
    for (const TBuiltin& builtin : builtins) {
        TceCodeCompletionResultItem* item = aRequest.Results.Add();
        item->DisplayName = builtin.Name;
        item->CompletionTypeStr = QStringLiteral("builtin");
        item->HelpText = BuiltinHelpText(builtin);
    }
    PumpResults(aRequest);
}

void TPythonCompletion::WarmUp()
{
    const QString commandLine = CurrentCommandLine();
    if (commandLine.isEmpty() || HasBuiltins(commandLine))
        return;
    {
        // One reading of a command line at a time; the warm-up does not queue behind itself.
        const std::lock_guard lock(fCacheLock);
        if (fReading == commandLine)
            return;
    }
    fWarmUpWorkers.Start([this, commandLine] {
        std::vector<TBuiltin> builtins;
        Builtins(
            commandLine, [this] { return fStopping.load(); }, builtins);
    });
}

QString TPythonCompletion::CallTip(TBufferPageEx* aBuffer, const QString& aName)
{
    if (aName.isEmpty())
        return {};
    QStringList tips;
    if (TCoreEditorControl* editor = aBuffer ? aBuffer->Memo() : nullptr)
        tips = DefinitionsOf(editor->AllBytes(), aName);
    const QString commandLine = CurrentCommandLine();
    bool known = false;
    {
        const std::lock_guard lock(fCacheLock);
        known = fCachedCommandLine == commandLine && !fCachedBuiltins.empty();
        if (known) {
            for (const TBuiltin& builtin : fCachedBuiltins) {
                if (builtin.Name != aName)
                    continue;
                tips << builtin.Name + builtin.Signature;
                if (!builtin.Help.isEmpty())
                    tips << builtin.Help;
            }
        }
    }
    // The built-ins are never waited for here; they are ready for the next call tip.
    if (!known)
        WarmUp();
    return tips.join(QLatin1Char('\n'));
}

QStringList TPythonCompletion::DefinitionsOf(const QByteArray& aText, const QString& aName)
{
    QStringList definitions;
    const QByteArray name = aName.toUtf8();
    for (qsizetype at = aText.indexOf(name); at >= 0; at = aText.indexOf(name, at + 1)) {
        const qsizetype end = at + name.size();
        if ((at > 0 && IsIdentifierByte(aText[at - 1])) ||
            (end < aText.size() && IsIdentifierByte(aText[end])))
            continue;
        // "def", at least one blank, the name, blanks, the bracket; only blanks before "def".
        qsizetype before = at;
        while (before > 0 && IsBlank(aText[before - 1]))
            --before;
        if (before == at || before < 3 || aText.mid(before - 3, 3) != "def")
            continue;
        qsizetype lineStart = before - 3;
        if (lineStart > 0 && IsIdentifierByte(aText[lineStart - 1]))
            continue;
        while (lineStart > 0 && IsBlank(aText[lineStart - 1]))
            --lineStart;
        // "async def" too.
        if (lineStart >= 5 && aText.mid(lineStart - 5, 5) == "async") {
            lineStart -= 5;
            while (lineStart > 0 && IsBlank(aText[lineStart - 1]))
                --lineStart;
        }
        if (lineStart > 0 && aText[lineStart - 1] != '\n' && aText[lineStart - 1] != '\r')
            continue;
        qsizetype open = end;
        while (open < aText.size() && IsBlank(aText[open]))
            ++open;
        if (open >= aText.size() || aText[open] != '(')
            continue;
        // The parameters up to the closing bracket, with comments dropped and line breaks and
        // runs of blanks made one blank.
        QByteArray parameters;
        int depth = 0;
        bool closed = false;
        bool blank = false;
        const qsizetype limit = std::min(aText.size(), open + kParameterListLimit);
        for (qsizetype i = open; i < limit && !closed; ++i) {
            char c = aText[i];
            if (c == '#') {
                while (i + 1 < limit && aText[i + 1] != '\n')
                    ++i;
                continue;
            }
            if (c == '\n' || c == '\r' || IsBlank(c)) {
                blank = true;
                continue;
            }
            if (blank && !parameters.endsWith('(') && c != ')' && c != ',')
                parameters += ' ';
            blank = false;
            if (c == '(' || c == '[' || c == '{')
                ++depth;
            else if (c == ')' || c == ']' || c == '}')
                closed = --depth == 0;
            parameters += c;
        }
        if (!closed)
            continue;
        const QString definition = aName + QString::fromUtf8(parameters);
        if (!definitions.contains(definition))
            definitions << definition;
    }
    return definitions;
}

bool TPythonCompletion::HasBuiltins(const QString& aCommandLine)
{
    const std::lock_guard lock(fCacheLock);
    return fCachedCommandLine == aCommandLine && !fCachedBuiltins.empty();
}

void TPythonCompletion::WaitForWarmUp()
{
    fWarmUpWorkers.JoinAll();
}

bool TPythonCompletion::Builtins(const QString& aCommandLine, const std::function<bool()>& aStopped,
                                 std::vector<TBuiltin>& aBuiltins)
{
    {
        std::unique_lock lock(fCacheLock);
        // Another caller reads the same interpreter: its answer is this one's.
        while (fReading == aCommandLine) {
            if (aStopped())
                return false;
            fCacheChanged.wait_for(lock, kWaitSliceMs);
        }
        if (fCachedCommandLine == aCommandLine && !fCachedBuiltins.empty()) {
            aBuiltins = fCachedBuiltins;
            return true;
        }
        if (aStopped())
            return false;
        fReading = aCommandLine;
    }
    bool found = false;
    const QString key = DiskCacheKey(aCommandLine);
    if (!key.isEmpty() && ReadDiskCache(key, aBuiltins)) {
        found = true;
    } else {
        QStringList output;
        if (ExecuteAndCapture(aCommandLine, output, kScriptTimeLimitMs) == 0 &&
            ParseBuiltins(output, aBuiltins) && !aBuiltins.empty()) {
            found = true;
            // The key is taken again: a file that changed while the script ran is not trusted.
            if (!key.isEmpty() && DiskCacheKey(aCommandLine) == key)
                WriteDiskCache(key, output);
        }
    }
    {
        const std::lock_guard lock(fCacheLock);
        if (found) {
            fCachedCommandLine = aCommandLine;
            fCachedBuiltins = aBuiltins;
        }
        fReading.clear();
    }
    fCacheChanged.notify_all();
    return found && !aStopped();
}

void TPythonCompletion::ForgetBuiltins()
{
    const std::lock_guard lock(fCacheLock);
    fCachedCommandLine.clear();
    fCachedBuiltins.clear();
}

QString TPythonCompletion::DiskCacheFolder()
{
    return PathJoin(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation),
                    QStringLiteral("velmor/builtins"));
}

QString TPythonCompletion::DiskCacheKey(const QString& aCommandLine)
{
    const QStringList arguments = SplitCommandLine(aCommandLine);
    if (arguments.isEmpty())
        return {};
    QStringList key{aCommandLine};
    for (int i = 0; i < arguments.size(); ++i) {
        QString path = arguments[i];
        if (i == 0 && !path.contains(QLatin1Char('/')))
            path = QStandardPaths::findExecutable(path);
        const QFileInfo file(path);
        if (!file.isFile()) {
            // Without the interpreter there is nothing to check a kept dump against.
            if (i == 0)
                return {};
            continue;
        }
        // A link (a virtual environment's interpreter) is judged by what it points at, and the
        // link itself by where it points.
        key << file.absoluteFilePath() << file.canonicalFilePath() << QString::number(file.size())
            << QString::number(file.lastModified().toMSecsSinceEpoch());
    }
    return key.join(QLatin1Char('\n'));
}

QString TPythonCompletion::DiskCacheFile(const QString& aKey)
{
    const QByteArray hash = QCryptographicHash::hash(aKey.toUtf8(), QCryptographicHash::Sha1);
    return PathJoin(DiskCacheFolder(), QString::fromLatin1(hash.toHex()) + QStringLiteral(".json"));
}

bool TPythonCompletion::ReadDiskCache(const QString& aKey, std::vector<TBuiltin>& aBuiltins)
{
    QFile file(DiskCacheFile(aKey));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The magic line, the key's length in bytes and the key, then the script's output.
    const QByteArray magic = file.readLine().trimmed();
    bool ok = false;
    const qint64 keyLength = file.readLine().trimmed().toLongLong(&ok);
    const QByteArray key = aKey.toUtf8();
    if (magic != kDiskCacheMagic || !ok || keyLength != key.size() || file.read(keyLength) != key)
        return false;
    // A damaged or foreign file is no dump: the script runs, and its answer replaces the file.
    const QString output = QString::fromUtf8(file.readAll());
    return ParseBuiltins({output}, aBuiltins) && !aBuiltins.empty();
}

void TPythonCompletion::WriteDiskCache(const QString& aKey, const QStringList& aOutput)
{
    if (!QDir().mkpath(DiskCacheFolder()))
        return;
    QSaveFile file(DiskCacheFile(aKey));
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray key = aKey.toUtf8();
    file.write(kDiskCacheMagic + '\n' + QByteArray::number(key.size()) + '\n' + key);
    file.write(aOutput.join(QLatin1Char('\n')).toUtf8());
    // Written whole or not at all: a reader never sees half a file.
    file.commit();
}

bool TPythonCompletion::ParseBuiltins(const QStringList& aOutput, std::vector<TBuiltin>& aBuiltins)
{
    aBuiltins.clear();
    TJSONValue value;
    try {
        value = TJSONValue::Parse(aOutput.join(QLatin1Char('\n')).toUtf8(), TJSONMode::jmLenient);
    } catch (const EJSONError&) {
        return false;
    }
    if (!value.IsArray())
        return false;
    std::vector<TBuiltin> builtins;
    builtins.reserve(size_t(value.Count()));
    for (const TJSONValue& element : value.Items()) {
        if (!element.IsObject() || !element.Member(QStringLiteral("name")).IsString())
            return false;
        const QString name = element.S(QStringLiteral("name"));
        if (name.isEmpty())
            continue;
        builtins.push_back({name, element.S(QStringLiteral("type")),
                            element.S(QStringLiteral("help")),
                            element.S(QStringLiteral("signature"))});
    }
    aBuiltins = std::move(builtins);
    return true;
}

QString TPythonCompletion::BuiltinHelpText(const TBuiltin& aBuiltin)
{
    return QStringLiteral("builtin of type ") + aBuiltin.Type + QStringLiteral("\r\n\r\n") +
           aBuiltin.Help;
}
