#pragma once
// The window list: choose one of the IDE's open windows and bring it to the front.
#include "Dialogs/uBaseIDEForm.h"

class QListWidget;
class QPushButton;

class TdlgWindowList : public TfrmBaseIDEForm
{
    Q_OBJECT

public:
    explicit TdlgWindowList(QWidget* parent = nullptr);

    // Shows the list; after OK with an entry chosen, the window service activates it.
    static void Run();

    // Refreshes the window service's list and shows its names in its order.
    void FillList();

    QListWidget* List;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};
