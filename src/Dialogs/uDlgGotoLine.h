#pragma once
// Go to a line of the active editor, with a history of the last ten numbers typed.
#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;
class TBufferPage;

class TdlgGotoLine : public QDialog
{
    Q_OBJECT

public:
    // The dialog for aBuffer's editor; the history comes from "history.ini".
    explicit TdlgGotoLine(TBufferPage* aBuffer, QWidget* parent = nullptr);

    // Shows the dialog for the active buffer, then gives the focus back to its editor.
    static void Run();

    // The buffer's lines, not counting the empty line after a final line break.
    static int LineCountOf(TBufferPage* aBuffer);
    // OK checks the number and moves the caret; a number out of range keeps the dialog open.
    void done(int r) override;

    QComboBox* cbxLineNo;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // Section of "history.ini" with the numbers typed, newest first.
    static const char* const HistorySection;
    static constexpr int MaxHistory = 10;

private:
    QPointer<TBufferPage> fBuffer;
    int fLineCount;
};
