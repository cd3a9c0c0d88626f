#include "Middleware/uBuiltinCompletion.h"

#include "Editor/CoreEditorAdapter.h"
#include "Platform/uJson.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Utils/uCommonFunctions.h"
#include "Utils/uProcessCapture.h"

namespace {

// A hanging interpreter must not hold the process-wide capture for long.
constexpr int kScriptTimeLimitMs = 10000;

} // namespace

// ---- Words and snippets ------------------------------------------------------------------------

void TDefaultCompletion::Prepare(TCodeCompletionRequest& aRequest)
{
    TBufferPageEx* buffer = aRequest.Params.Buffer;
    TCoreEditorControl* editor = buffer ? buffer->Memo() : nullptr;
    if (!editor)
        return;
    QStringList words;
    editor->GetIdentifierTokens(words);
    for (const QString& word : words) {
        TceCodeCompletionResultItem* item = aRequest.Results.Add();
        item->DisplayName = word;
        item->CompletionTypeStr = QStringLiteral("word");
    }
    TceSnippets& snippets = editor->Snippets();
    for (int i = 0; i < snippets.Count(); ++i) {
        TceSnippet* snippet = snippets.GetSnippet(i);
        // A snippet without a trigger cannot be expanded by Tab, so it is not offered either.
        if (snippet->Trigger().isEmpty())
            continue;
        TceCodeCompletionResultItem* item = aRequest.Results.Add();
        item->DisplayName = snippet->Trigger();
        item->CompletionTypeStr = QStringLiteral("snippet");
        item->Data = snippet;
    }
}

void TDefaultCompletion::Compute(TCodeCompletionRequest& aRequest)
{
    PumpResults(aRequest);
}

// ---- Python built-ins --------------------------------------------------------------------------

std::shared_ptr<TCodeCompletionRequest> TPythonCompletion::NewRequest()
{
    return std::make_shared<TRequest>();
}

void TPythonCompletion::Prepare(TCodeCompletionRequest& aRequest)
{
    TDefaultCompletion::Prepare(aRequest);
    TPythonEnvironment* environment =
        PythonEnvironmentService ? PythonEnvironmentService->CurrentEnvironment() : nullptr;
    if (environment && !environment->ExecutablePath.trimmed().isEmpty())
        fBuiltinsExecutable =
            environment->ExecutablePath.trimmed() + QLatin1Char(' ') +
            DoubleQuoted(PathJoin(AppPaths.HelperFolder, QStringLiteral("dumpbuiltins.py")));
    static_cast<TRequest&>(aRequest).BuiltinsExecutable = fBuiltinsExecutable;
}

void TPythonCompletion::Compute(TCodeCompletionRequest& aRequest)
{
    // Words and snippets show at once; the built-ins join them when the interpreter answered.
    PumpResults(aRequest);
    const QString commandLine = static_cast<TRequest&>(aRequest).BuiltinsExecutable;
    if (commandLine.isEmpty() || aRequest.Terminated)
        return;
    std::vector<TBuiltin> builtins;
    if (!Builtins(commandLine, aRequest, builtins))
        return;
    for (const TBuiltin& builtin : builtins) {
        TceCodeCompletionResultItem* item = aRequest.Results.Add();
        item->DisplayName = builtin.Name;
        item->CompletionTypeStr = QStringLiteral("builtin");
        item->HelpText = BuiltinHelpText(builtin);
    }
    PumpResults(aRequest);
}

bool TPythonCompletion::Builtins(const QString& aCommandLine,
                                 const TCodeCompletionRequest& aRequest,
                                 std::vector<TBuiltin>& aBuiltins)
{
    {
        const std::lock_guard lock(fCacheLock);
        if (fCachedCommandLine == aCommandLine && !fCachedBuiltins.empty()) {
            aBuiltins = fCachedBuiltins;
            return true;
        }
    }
    QStringList output;
    if (ExecuteAndCapture(aCommandLine, output, kScriptTimeLimitMs) != 0 || aRequest.Terminated)
        return false;
    if (!ParseBuiltins(output, aBuiltins))
        return false;
    const std::lock_guard lock(fCacheLock);
    fCachedCommandLine = aCommandLine;
    fCachedBuiltins = aBuiltins;
    return true;
}

void TPythonCompletion::ForgetBuiltins()
{
    const std::lock_guard lock(fCacheLock);
    fCachedCommandLine.clear();
    fCachedBuiltins.clear();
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
        builtins.push_back(
            {name, element.S(QStringLiteral("type")), element.S(QStringLiteral("help"))});
    }
    aBuiltins = std::move(builtins);
    return true;
}

QString TPythonCompletion::BuiltinHelpText(const TBuiltin& aBuiltin)
{
    return QStringLiteral("builtin of type ") + aBuiltin.Type + QStringLiteral("\r\n\r\n") +
           aBuiltin.Help;
}
