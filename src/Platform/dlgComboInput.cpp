/*
 * Builds a fixed-size dialog with a label, an editable combo box and two buttons, and runs it
 * modally. Execute fills a dialog on the stack, blocks in exec and turns the result into a string,
 * so the caller gets either the text in the edit field or its own default.
 */
#include "Platform/dlgComboInput.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TdlgComboInput::TdlgComboInput(QWidget* parent)
    : QDialog(parent), label1(new QLabel(this)), Combo(new QComboBox(this)),
      OKButton(new QPushButton(QStringLiteral("&Ok"), this)),
      CancelButton(new QPushButton(QStringLiteral("&Cancel"), this))
{
    label1->setObjectName(QStringLiteral("label1"));
    Combo->setObjectName(QStringLiteral("Combo"));
    OKButton->setObjectName(QStringLiteral("OKButton"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    Combo->setEditable(true);
    // Typed names are answers, not new items of the list.
    Combo->setInsertPolicy(QComboBox::NoInsert);
    Combo->setFixedWidth(233);
    // A mnemonic in the label's text then moves the focus to the combo.
    label1->setBuddy(Combo);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label1);
    layout->addWidget(Combo);
    layout->addLayout(buttons);

    // A fixed border: 264 by 88 unless the desktop's fonts need more room.
    setFixedSize(layout->sizeHint().expandedTo(QSize(264, 88)));
    Combo->setFocus();
}

QString TdlgComboInput::Execute(const QString& aCaption, const QString& aLabel,
                                const QString& aSeltext, const QStringList& aList,
                                const QString& aDefault)
{
    TdlgComboInput dialog;
    dialog.setWindowTitle(aCaption);
    dialog.label1->setText(aLabel);
    dialog.Combo->addItems(aList);
    // Must follow addItems: the first item added to an empty combo becomes current and would
    // replace this text.
    dialog.Combo->setEditText(aSeltext);
    if (dialog.exec() == QDialog::Accepted)
        return dialog.Combo->currentText();
    // Cancel, Escape and closing the window all end here, so the caller cannot tell them from an
    // accepted answer equal to aDefault.
    return aDefault;
}
