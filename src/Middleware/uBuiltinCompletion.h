#pragma once
// The completion handlers of the built-in languages. Every language offers the identifiers of
// the buffer and the editor's snippets; Python adds the built-in names of the current
// environment's interpreter, which the helper script "dumpbuiltins.py" prints.
#include "Middleware/uCompletionFramework.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

class TDefaultCompletion : public TCustomCodeCompletionHandler
{
protected:
    // Words, then snippets, taken from the request's editor.
    void Prepare(TCodeCompletionRequest& aRequest) override;
    void Compute(TCodeCompletionRequest& aRequest) override;
};

class TPythonCompletion : public TDefaultCompletion
{
public:
    struct TBuiltin
    {
        QString Name;
        QString Type;
        QString Help;
    };

    // One request: its own copy of the interpreter command line.
    class TRequest : public TCodeCompletionRequest
    {
    public:
        QString BuiltinsExecutable;
    };

    // The command line that prints the built-ins; empty until a request was made with a
    // current environment, and kept when the environment goes.
    QString BuiltinsExecutable() const { return fBuiltinsExecutable; }
    // Reads the script's output: a JSON array of objects with "name", "type" and "help". False
    // (and no built-ins) for anything else.
    static bool ParseBuiltins(const QStringList& aOutput, std::vector<TBuiltin>& aBuiltins);
    // The hint of a built-in.
    static QString BuiltinHelpText(const TBuiltin& aBuiltin);
    // The built-ins read for a command line are kept, so the interpreter runs once per
    // environment; this forgets them.
    void ForgetBuiltins();

protected:
    std::shared_ptr<TCodeCompletionRequest> NewRequest() override;
    void Prepare(TCodeCompletionRequest& aRequest) override;
    void Compute(TCodeCompletionRequest& aRequest) override;

private:
    // The built-ins of aCommandLine, running the script when they are not known yet.
    bool Builtins(const QString& aCommandLine, const TCodeCompletionRequest& aRequest,
                  std::vector<TBuiltin>& aBuiltins);

    QString fBuiltinsExecutable;
    // Shared with the workers.
    std::mutex fCacheLock;
    QString fCachedCommandLine;
    std::vector<TBuiltin> fCachedBuiltins;
};
