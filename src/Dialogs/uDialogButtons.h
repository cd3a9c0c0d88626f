#pragma once
// The pieces small dialogs share: OK and Cancel at the bottom right, and one labelled field above
// them.
#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Makes the dialog's "btnOK" (the default button; it accepts) and "btnCancel" (it rejects) and
// answers the row that holds them, pushed to the right.
QHBoxLayout* NewOkCancelRow(QDialog* aDialog, const QString& aOkText, QPushButton*& aOk,
                            QPushButton*& aCancel);
// The dialog's layout: aLabel and aField (which takes the width) in a row, aButtons below.
QVBoxLayout* LayOutFieldDialog(QDialog* aDialog, QLabel* aLabel, QWidget* aField,
                               QHBoxLayout* aButtons);
