#pragma once
// IDE scripting and plug-ins in the embedded interpreter.
#include "Services/uServiceManager.h"

class TPythonScriptingSupport : public TCustomIDEService
{
    Q_OBJECT

public:
    TPythonScriptingSupport();
    ~TPythonScriptingSupport() override;

    // Starts the embedded interpreter and gives Python the facade as velmorlib_core.ide. A
    // failure is written to the output window and leaves the IDE running without scripting.
    void Initialize() override;
    void Finalize() override;

    // Everything Python writes: "INTERNAL PYTHON: " and the text on the output window.
    void OnPythonOutput(const QString& Data);
    // The interpreter started and knows the facade.
    bool IsStarted() const { return fStarted; }

private:
    bool fStarted = false;
};

extern TPythonScriptingSupport* PythonScriptingSupport;
