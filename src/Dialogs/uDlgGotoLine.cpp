/*
 * Asks for a line number and moves the caret of the buffer's editor there. Run() finds the active
 * buffer and shows the dialog modally; the constructor counts the lines and loads the history;
 * done() checks the number, moves the caret and stores the history. The buffer is held by a
 * guarded pointer throughout, since it may go away while the dialog is open.
 */
#include "Dialogs/uDlgGotoLine.h"

#include "Dialogs/uDialogButtons.h"

#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/TMemIniFile.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Utils/uCommonUIFunctions.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

const char* const TdlgGotoLine::HistorySection = "TfrmGotoLine.cbxLineNo.Items";

// The count is taken once, here; the title, the range check and the error text all use that same
// number.
TdlgGotoLine::TdlgGotoLine(TBufferPage* aBuffer, QWidget* parent)
    : QDialog(parent), fBuffer(aBuffer), fLineCount(LineCountOf(aBuffer))
{
    setObjectName(QStringLiteral("dlgGotoLine"));
    setWindowTitle(QStringLiteral("Go to Line Number (1 - %1)").arg(fLineCount));
    // An editable box without a validator: a text that is no number is refused at OK.
    cbxLineNo = NewHistoryCombo(QStringLiteral("cbxLineNo"), this);
    cbxLineNo->setMinimumWidth(fontMetrics().averageCharWidth() * 24);
    auto* label = new QLabel(QStringLiteral("Go to Line Number : "), this);
    QVBoxLayout* layout = LayOutFieldDialog(
        this, label, cbxLineNo, NewOkCancelRow(this, QStringLiteral("&OK"), btnOK, btnCancel));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    if (AppOptions)
        IniReadComboHistory(*AppOptions->HistoryIni(), QLatin1String(HistorySection), cbxLineNo,
                            MaxHistory);
    // Filling an empty combo box selects its first entry, so the field is cleared to start blank.
    cbxLineNo->setEditText(QString());
    cbxLineNo->setFocus();
}

// A text of "a", "b" and a final line break counts 3 in Scintilla and 2 here. An empty text stays
// at 1, because a single line is never taken off; without an editor the answer is 0.
int TdlgGotoLine::LineCountOf(TBufferPage* aBuffer)
{
    if (!aBuffer || !aBuffer->Memo())
        return 0;
    TCoreEditorControl* memo = aBuffer->Memo();
    int count = memo->LineCount();
    // Scintilla counts the empty line after a final line break; the user does not.
    if (count > 1 && memo->LineLength(count) == 0)
        --count;
    return count;
}

void TdlgGotoLine::done(int r)
{
    if (r != QDialog::Accepted) {
        QDialog::done(r);
        return;
    }
    bool isNumber = false;
    // " 12 " gives 12. An empty or non-numeric text becomes -1, so it falls under the same range
    // check and message as a number out of range.
    int line = cbxLineNo->currentText().trimmed().toInt(&isNumber);
    if (!isNumber)
        line = -1;
    if (line < 1 || line > fLineCount || !fBuffer) {
        if (GUIService)
            GUIService->ExecuteErrorDialog(
                QStringLiteral("Line number must be between 1-%1").arg(fLineCount));
        cbxLineNo->setFocus();
        cbxLineNo->lineEdit()->selectAll();
        return;
    }
    TCoreEditorControl* memo = fBuffer->Memo();
    // The column is kept; the setter clamps it to a shorter line.
    memo->GotoXY(memo->CaretX(), line, true);
    memo->setFocus();
    // Only a number that was really used enters the history, since refused ones have returned
    // above.
    ComboPushHistory(cbxLineNo, MaxHistory);
    if (AppOptions)
        IniWriteComboHistory(*AppOptions->HistoryIni(), QLatin1String(HistorySection), cbxLineNo);
    QDialog::done(r);
}

void TdlgGotoLine::Run()
{
    if (!EditorService || !EditorService->HasActiveBuffer())
        return;
    TBufferPage* buffer = EditorService->ActiveBuffer();
    QPointer<TBufferPage> guard(buffer);
    {
        // The inner block destroys the dialog before the focus goes back to the editor.
        TdlgGotoLine dialog(buffer, QApplication::activeWindow());
        dialog.exec();
    }
    if (guard && guard->Memo()) {
        guard->Memo()->activateWindow();
        guard->Memo()->setFocus();
    }
}
