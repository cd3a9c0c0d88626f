#pragma once
// The output window: the text written through the GUI service's Write and WriteLn.
#include "Toolboxes/uCustomToolBox.h"

class QMenu;
class TTextStorage;
class TceBaseCoreEditorControl;

Q_MOC_INCLUDE("Editor/CoreEditorAdapter.h")

class TtbxOutput : public TCustomToolBox, public IOutputConsole
{
    Q_OBJECT
    Q_PROPERTY(TceBaseCoreEditorControl* Memo READ Memo)

public:
    explicit TtbxOutput(QWidget* parent = nullptr);
    ~TtbxOutput() override;

    TTextStorage* OutputLines() const { return fOutputLines; }
    TceBaseCoreEditorControl* Memo() const { return fMemo; }

    // Appends S at the end of the console, whatever the caret and the selection.
    void ConsoleWrite(const QString& S) override;

    Q_INVOKABLE void Clear();
    // TODO: jump to the last error and between tracebacks; both do nothing, and the output
    // has no links to errors either.
    Q_INVOKABLE void TryGotoLastError();
    Q_INVOKABLE void GotoNextTraceback(bool aNext);

    QMenu* popOutput;
    QAction* actClear;
    QAction* actCopy;
    QAction* actSave;

private:
    void actCopyExecute();
    void actSaveExecute();

    TTextStorage* fOutputLines;
    // TODO: the output console control is missing; a read-only editor view stands in for it.
    TceBaseCoreEditorControl* fMemo;
};

// The one output window while the GUI service holds it, else nullptr.
extern TtbxOutput* tbxOutput;
