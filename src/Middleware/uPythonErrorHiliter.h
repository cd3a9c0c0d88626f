#pragma once
// Error highlighting for Python: the helper script "dumperrors.py" of the current environment's
// interpreter compiles a copy of the editor's text and reports the first error it finds.
// The main thread only takes the text, and none of a text too large to check; writing it for the
// script is the worker's. The script's interpreter runs with its address space bounded.
#include "Middleware/uCompletionFramework.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TPythonErrorHiliter : public TCustomErrorHilitingHandler
{
public:
    // The pass of one editor: its interpreter and the copy of its text.
    class TRequest : public TErrorHilitingRequest
    {
    public:
        // The command line of the current environment's interpreter; empty when none.
        QString fEnvironmentPath;
        // The editor's text, taken on the main thread; the worker writes it to the dump and
        // lets it go.
        QByteArray fText;
        // The pass's own file for the copy of the text, which the script reads; made by the
        // worker, readable by its user only, and removed when the script is done.
        QString fDumpFile;
    };

    // Texts longer than this are not checked: the check would take seconds and hundreds of
    // megabytes, on every pause in typing. Their marks are cleared and the status bar says why.
    static constexpr qint64 MaxCheckedBytes = 1024 * 1024;
    // The address space the check's interpreter may take (RLIMIT_AS), in bytes; a text whose
    // check needs more goes unmarked, and the status bar says why. Tests lower it.
    static inline qint64 AddressSpaceLimit = 1024LL * 1024 * 1024;
    // The script's exit status when the check ran out of memory.
    static constexpr int ScriptOutOfMemory = 3;
    static QString TooLargeNote();
    static QString OutOfMemoryNote();

    // A name for a pass's dump that no other pass of the process has: "editordump" and a
    // number, in the process's private temporary folder.
    static QString NewDumpFileName();
    // Reads the script's output lines into errors: nothing for no output, one error for a JSON
    // array of type, message, line from 1 and offset. Other output raises with the output as
    // the message.
    static void ParseOutput(const QStringList& aOutput, TErrorHilitingRequest& aRequest);

protected:
    std::shared_ptr<TErrorHilitingRequest> NewRequest() override;
    void Prepare(TErrorHilitingRequest& aRequest) override;
    void Analyse(TErrorHilitingRequest& aRequest) override;
};
