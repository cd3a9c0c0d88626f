#include "Services/Scripting/uSpecialDjangoSupport.h"

TDjangoPlugin* DjangoPlugin = nullptr;

TDjangoPlugin::TDjangoPlugin() : TCustomIDEService(QStringLiteral("TDjangoPlugin")) {}
