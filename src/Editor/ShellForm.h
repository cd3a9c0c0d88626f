#pragma once
// A floating window with an input editor under an output editor.
#include <QWidget>

class QSplitter;
class TCoreEditorControl;

class TShellForm : public QWidget
{
    Q_OBJECT

public:
    explicit TShellForm(QWidget* Owner = nullptr);

    TCoreEditorControl* InputMemo;
    TCoreEditorControl* OutputMemo;

private:
    QSplitter* fSplitter;
};
