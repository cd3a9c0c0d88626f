#pragma once
// The GUI service: dialogs, tool windows, docking layouts and the output window.
#include "Services/uServiceManager.h"

class TGUIService : public TCustomIDEService
{
    Q_OBJECT

public:
    TGUIService();

    // Until the output window and the dialogs exist these do nothing.
    Q_INVOKABLE void Write(const QString& S, int ChannelId);
    Q_INVOKABLE void WriteLn(const QString& S, int ChannelId);
    Q_INVOKABLE void ExecuteErrorDialog(const QString& Msg);
};

extern TGUIService* GUIService;
