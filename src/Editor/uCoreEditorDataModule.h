#pragma once
// The editor data module: the lexer definitions and style sets shared by every editor.
#include <QObject>

class TCoreEditorDataModule : public QObject
{
    Q_OBJECT

public:
    explicit TCoreEditorDataModule(QObject* parent = nullptr);
};

extern TCoreEditorDataModule* CoreEditorDataModule;
