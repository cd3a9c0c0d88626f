#include "Services/uSvcCodeService.h"

TCodeService* CodeService = nullptr;

TCodeService::TCodeService() : TCustomIDEService(QStringLiteral("TCodeService")) {}

void TCodeService::OnEditorEvent(TEditorEventRecord& aEvent)
{
    if (CallHook)
        CallHook(QLatin1String(EditorEventName(aEvent.EventType)), nullptr);
}

void TCodeService::HandleBufferModified(TBufferPage* aBuffer)
{
    if (CallHook)
        CallHook(QStringLiteral("HandleBufferModified"), aBuffer);
}

void TCodeService::HandleBufferIdleAfterModify(TBufferPage* aBuffer)
{
    if (CallHook)
        CallHook(QStringLiteral("HandleBufferIdleAfterModify"), aBuffer);
}

void TCodeService::InvokeCodeCompletion(TBufferPage* aBuffer)
{
    if (CallHook)
        CallHook(QStringLiteral("InvokeCodeCompletion"), aBuffer);
}

void TCodeService::InvokeParameterCallTips(TBufferPage* aBuffer)
{
    if (CallHook)
        CallHook(QStringLiteral("InvokeParameterCallTips"), aBuffer);
}
