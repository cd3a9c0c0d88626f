#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// A small modal dialog that asks for a name, offering earlier ones in a combo box.
class TdlgComboInput : public QDialog
{
    Q_OBJECT

public:
    explicit TdlgComboInput(QWidget* parent = nullptr);

    // Answers the combo's text when the user pressed OK, else aDefault.
    static QString Execute(const QString& aCaption, const QString& aLabel, const QString& aSeltext,
                           const QStringList& aList, const QString& aDefault);

    QLabel* label1;
    QComboBox* Combo;
    QPushButton* OKButton;
    QPushButton* CancelButton;
};
