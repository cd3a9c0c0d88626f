#pragma once
// Error highlighting for Python: the helper script "dumperrors.py" of the current environment's
// interpreter compiles a copy of the editor's text and reports the first error it finds.
#include "Editor/uCompletionFramework.h"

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
        // The copy of the editor's text; empty when it could not be written.
        QString fDumpFile;
    };

    // The copy of the text: "editordump" in the process's private temporary folder, readable
    // by its user only.
    static QString DumpFileName();
    // Reads the script's output lines into errors: nothing for no output, one error for a JSON
    // array of type, message, line from 1 and offset. Other output raises with the output as
    // the message.
    static void ParseOutput(const QStringList& aOutput, TErrorHilitingRequest& aRequest);

protected:
    std::shared_ptr<TErrorHilitingRequest> NewRequest() override;
    void Prepare(TErrorHilitingRequest& aRequest) override;
    void Analyse(TErrorHilitingRequest& aRequest) override;
};
