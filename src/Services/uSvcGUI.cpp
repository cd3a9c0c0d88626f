#include "Services/uSvcGUI.h"

TGUIService* GUIService = nullptr;

TGUIService::TGUIService() : TCustomIDEService(QStringLiteral("TGUIService")) {}

void TGUIService::Write(const QString&, int) {}

void TGUIService::WriteLn(const QString&, int) {}

void TGUIService::ExecuteErrorDialog(const QString&) {}
