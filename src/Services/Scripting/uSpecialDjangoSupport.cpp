/*
 * Subscribes to project events once the base class has initialized, and hands each event to the
 * base class without adding anything.
 */
#include "Services/Scripting/uSpecialDjangoSupport.h"

TDjangoPlugin* DjangoPlugin = nullptr;

TDjangoPlugin::TDjangoPlugin() : TCustomIDEPlugin(QStringLiteral("TDjangoPlugin")) {}

void TDjangoPlugin::Initialize()
{
    TCustomIDEPlugin::Initialize();
    ListenToProjectEvents();
}

void TDjangoPlugin::OnProjectEvent(TIDEProject* aProject, TProjectEventType aEvent, void* aData)
{
    TCustomIDEPlugin::OnProjectEvent(aProject, aEvent, aData);
}
