#pragma once
// Asks for one to-do token; it checks nothing itself.
#include <QDialog>

class QLineEdit;
class QPushButton;

class TdlgEditTodoToken : public QDialog
{
    Q_OBJECT

public:
    explicit TdlgEditTodoToken(QWidget* aParent = nullptr);

    QLineEdit* Edit1;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};
