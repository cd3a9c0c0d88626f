#pragma once
// The main data module: the main action list.
#include <QObject>

class TMainDataModule : public QObject
{
    Q_OBJECT

public:
    explicit TMainDataModule(QObject* parent = nullptr);
};

extern TMainDataModule* MainDataModule;
