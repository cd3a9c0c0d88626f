#include "Services/Scripting/uSvcPythonScripting.h"

#include "Platform/uStartupTrace.h"
#include "Services/Scripting/delPython.h"
#include "Services/uAppOptions.h"
#include "Services/Scripting/uIDE.h"
#include "Services/uSvcGUI.h"

TPythonScriptingSupport* PythonScriptingSupport = nullptr;

TPythonScriptingSupport::TPythonScriptingSupport()
    : TCustomIDEService(QStringLiteral("TPythonScriptingSupport"))
{}

TPythonScriptingSupport::~TPythonScriptingSupport()
{
    PythonEngine()->OnOutput = nullptr;
}

void TPythonScriptingSupport::Initialize()
{
    TCustomIDEService::Initialize();
    TPythonEngine* engine = PythonEngine();
    engine->OnOutput = [this](const QString& aData) { OnPythonOutput(aData); };
    StartupTrace("services initialized up to the embedded interpreter");
    try {
        engine->LoadDll(AppPaths.EmbeddedInterpreterFolder);
        engine->CreateModule("velmorlib_core");
        engine->Exec(QStringLiteral("import velmorlib_core"));
        engine->RedirectOutput();
        engine->DeclareGlobal(QStringLiteral("ide"), IDE);
        fStarted = true;
    } catch (const std::exception& e) {
        fStarted = false;
        if (GUIService) {
            GUIService->WriteLn(QStringLiteral("Plugin system initialization error! Details: ") +
                                    QString::fromUtf8(e.what()),
                                2);
            GUIService->WriteLn(
                QStringLiteral("Possible reason: Internal Python libraries missing."), 2);
            GUIService->WriteLn(QStringLiteral("Plugin system disabled completely."), 2);
        }
    }
    StartupTrace("embedded interpreter started");
}

void TPythonScriptingSupport::Finalize()
{
    PythonEngine()->OnOutput = nullptr;
    TCustomIDEService::Finalize();
}

void TPythonScriptingSupport::OnPythonOutput(const QString& Data)
{
    if (GUIService)
        GUIService->Write(QStringLiteral("INTERNAL PYTHON: ") + Data, 255);
}
