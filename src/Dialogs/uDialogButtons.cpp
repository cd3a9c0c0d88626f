/*
 * Builds the button row and the one-field layout that small dialogs have in common; the row from
 * the first function is passed to the second.
 */
#include "Dialogs/uDialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The buttons belong to aDialog at once, but the row has no owner until it is added to a layout.
QHBoxLayout* NewOkCancelRow(QDialog* aDialog, const QString& aOkText, QPushButton*& aOk,
                            QPushButton*& aCancel)
{
    aOk = new QPushButton(aOkText, aDialog);
    aOk->setObjectName(QStringLiteral("btnOK"));
    aOk->setDefault(true);
    aCancel = new QPushButton(QStringLiteral("Cancel"), aDialog);
    aCancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(aOk, &QPushButton::clicked, aDialog, &QDialog::accept);
    QObject::connect(aCancel, &QPushButton::clicked, aDialog, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(aOk);
    buttons->addWidget(aCancel);
    return buttons;
}

QVBoxLayout* LayOutFieldDialog(QDialog* aDialog, QLabel* aLabel, QWidget* aField,
                               QHBoxLayout* aButtons)
{
    aLabel->setBuddy(aField);
    auto* row = new QHBoxLayout;
    row->addWidget(aLabel);
    row->addWidget(aField, 1);
    // Constructing it with aDialog installs it as the dialog's layout, so the dialog must not have
    // one yet.
    auto* layout = new QVBoxLayout(aDialog);
    layout->addLayout(row);
    layout->addLayout(aButtons);
    return layout;
}
