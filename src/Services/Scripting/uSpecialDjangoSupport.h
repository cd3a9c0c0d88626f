#pragma once
// The built-in Django plug-in.
#include "Services/uServiceManager.h"

class TDjangoPlugin : public TCustomIDEService
{
    Q_OBJECT

public:
    TDjangoPlugin();
};

extern TDjangoPlugin* DjangoPlugin;
