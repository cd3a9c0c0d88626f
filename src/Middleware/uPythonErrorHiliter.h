#pragma once
// Error highlighting for Python: the helper script "dumperrors.py" of the current environment's
// interpreter compiles a copy of the editor's text and reports the first error it finds.
// The main thread only takes the text; writing it for the script is the worker's.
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
