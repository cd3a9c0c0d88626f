#pragma once
// Delete docking layouts and choose the one used while debugging.
#include <QDialog>

class QListWidget;
class QPushButton;

class TdlgManageLayouts : public QDialog
{
    Q_OBJECT

public:
    explicit TdlgManageLayouts(QWidget* parent = nullptr);

    QListWidget* ListBox1;
    QPushButton* btnDelete;
    QPushButton* JvBtnDebug;
    QPushButton* btnOK;

private:
    void FillList();
    void UpdateButtons();
    void btnDeleteClick();
    void JvBtnDebugClick();
};
