#pragma once
// The completion handlers of the built-in languages. Every language offers the identifiers of
// the buffer and the editor's snippets; Python adds the built-in names of the current
// environment's interpreter, which the helper script "dumpbuiltins.py" prints. What an
// interpreter printed is kept in memory and on disk, keyed by the interpreter's and the script's
// files, so the interpreter runs once per interpreter, not once per request or per start.
#include "Middleware/uCompletionFramework.h"
#include "Platform/SyntEdit/SyntAnalyzer.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class TceSnippet;

class TDefaultCompletion : public TCustomCodeCompletionHandler
{
public:
    // One request: a copy of the text whose words the worker lists, and the snippets.
    class TWordsRequest : public TCodeCompletionRequest
    {
    public:
        QByteArray Text;
        TSyntIdentifierLister Lister;
        // Trigger and snippet, taken on the main thread.
        std::vector<std::pair<QString, TceSnippet*>> Snippets;
    };

protected:
    std::shared_ptr<TCodeCompletionRequest> NewRequest() override;
    // Words, then snippets, taken from the request's editor; the words are made by the worker.
    void Prepare(TCodeCompletionRequest& aRequest) override;
    void Compute(TCodeCompletionRequest& aRequest) override;
    // Adds the words and snippets to the results (on the worker).
    static void AddWordsAndSnippets(TCodeCompletionRequest& aRequest);
};

class TPythonCompletion : public TDefaultCompletion
{
public:
    struct TBuiltin
    {
        QString Name;
        QString Type;
        QString Help;
        // The parameters in brackets; empty when the script did not know them.
        QString Signature;
    };

    // One request: its own copy of the interpreter command line.
    class TRequest : public TWordsRequest
    {
    public:
        QString BuiltinsExecutable;
    };

    TPythonCompletion() = default;
    // Stops the warm-up and the requests before the members they use go.
    ~TPythonCompletion() override;

    // The command line that prints the built-ins; empty until a request was made with a
    // current environment, and kept when the environment goes.
    QString BuiltinsExecutable() const { return fBuiltinsExecutable; }
    // Reads the script's output: a JSON array of objects with "name", "type", "help" and,
    // optionally, "signature". False (and no built-ins) for anything else.
    static bool ParseBuiltins(const QStringList& aOutput, std::vector<TBuiltin>& aBuiltins);
    // The hint of a built-in.
    static QString BuiltinHelpText(const TBuiltin& aBuiltin);
    // The built-ins read for a command line are kept, so the interpreter runs once per
    // environment; this forgets them (the copy on disk stays).
    void ForgetBuiltins();

    // Reads the current environment's built-ins on a worker, from the disk or from the
    // interpreter, unless they are known already; the next request then shows them at once.
    void WarmUp() override;
    // The file's own functions of that name (their "def" lines' parameters), then the built-in
    // of that name when the built-ins were read; a first use starts reading them.
    QString CallTip(TBufferPageEx* aBuffer, const QString& aName) override;
    // The parameters of every "def aName(...)" of a Python text, as "aName(a, b=1)", their
    // continuation lines and comments folded into one line.
    static QStringList DefinitionsOf(const QByteArray& aText, const QString& aName);
    // Whether the built-ins of aCommandLine are in memory.
    bool HasBuiltins(const QString& aCommandLine);
    // Waits until no warm-up runs (tests and benches).
    void WaitForWarmUp();

    // Where the built-ins are kept between runs: the user's cache folder, "velmor/builtins".
    static QString DiskCacheFolder();
    // What the kept built-ins of aCommandLine are checked against: the command line, then the
    // canonical path, size and modification time of every file it names (the interpreter
    // through PATH). Empty when the interpreter is not found.
    static QString DiskCacheKey(const QString& aCommandLine);
    // The file of aKey in DiskCacheFolder.
    static QString DiskCacheFile(const QString& aKey);

protected:
    std::shared_ptr<TCodeCompletionRequest> NewRequest() override;
    void Prepare(TCodeCompletionRequest& aRequest) override;
    void Compute(TCodeCompletionRequest& aRequest) override;

public:
    // The command line of the current environment, or the last one without an environment.
    QString CurrentCommandLine() const;

private:
    // The built-ins of aCommandLine: from memory, else from the disk, else from the script.
    // One reading per command line at a time: a second caller waits for the first one's answer.
    // aStopped, asked while waiting, gives up.
    bool Builtins(const QString& aCommandLine, const std::function<bool()>& aStopped,
                  std::vector<TBuiltin>& aBuiltins);
    static bool ReadDiskCache(const QString& aKey, std::vector<TBuiltin>& aBuiltins);
    static void WriteDiskCache(const QString& aKey, const QStringList& aOutput);

    QString fBuiltinsExecutable;
    // Shared with the workers.
    std::mutex fCacheLock;
    std::condition_variable fCacheChanged;
    QString fCachedCommandLine;
    std::vector<TBuiltin> fCachedBuiltins;
    // The command line being read now; empty when none is.
    QString fReading;
    std::atomic<bool> fStopping{false};
    // Declared last: joined first when the handler goes.
    THandlerWorkers fWarmUpWorkers;
};
