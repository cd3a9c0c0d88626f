/*
 * Builds a dialog with one text field, Edit1, above the shared OK and Cancel row; OK accepts
 * whatever text is there, and the text stays in Edit1 for reading.
 */
#include "Dialogs/uDlgEditTodoToken.h"

#include "Dialogs/uDialogButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TdlgEditTodoToken::TdlgEditTodoToken(QWidget* aParent) : QDialog(aParent)
{
    setObjectName(QStringLiteral("dlgEditTodoToken"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    auto* label = new QLabel(QStringLiteral("Token    "), this);
    LayOutFieldDialog(this, label, Edit1,
                      NewOkCancelRow(this, QStringLiteral("OK"), btnOK, btnCancel));
    setMinimumWidth(320);
    Edit1->setFocus();
}
