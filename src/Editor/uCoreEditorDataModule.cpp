#include "Editor/uCoreEditorDataModule.h"

TCoreEditorDataModule* CoreEditorDataModule = nullptr;

TCoreEditorDataModule::TCoreEditorDataModule(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("CoreEditorDataModule"));
}
