#include "uMainDataModule.h"

TMainDataModule* MainDataModule = nullptr;

TMainDataModule::TMainDataModule(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("MainDataModule"));
}
