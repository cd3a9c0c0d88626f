/*
 * Lists the window service's windows and activates the one chosen. A row number in the list
 * doubles as the service's window index, so the list must stay unsorted and unfiltered.
 */
#include "Dialogs/uDlgWindowList.h"

#include "Dialogs/uDialogButtons.h"

#include "Services/uSvcWindows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TdlgWindowList::TdlgWindowList(QWidget* parent) : TfrmBaseIDEForm(parent)
{
    setObjectName(QStringLiteral("dlgWindowList"));
    setWindowTitle(QStringLiteral("Window List"));
    setMinimumSize(300, 300);
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    connect(List, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* aItem) {
        if (aItem && aItem->isSelected())
            accept();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(List, 1);
    layout->addLayout(NewOkCancelRow(this, QStringLiteral("OK"), btnOK, btnCancel));
    resize(340, 340);
    FillList();
    List->setFocus();
}

void TdlgWindowList::FillList()
{
    List->clear();
    if (!WindowService)
        return;
    // The refresh has to come before the count and names are read.
    WindowService->RefreshWindowList();
    for (int i = 0; i < WindowService->WindowCount(); ++i)
        List->addItem(WindowService->GetWindowName(i));
    // Preselecting the first row lets OK or Enter work at once.
    if (List->count() > 0)
        List->setCurrentRow(0);
}

void TdlgWindowList::Run()
{
    // Stays -1 after Cancel or with an empty list, and nothing is activated. The inner block
    // destroys the dialog first, so the window is activated when no modal dialog is left.
    int chosen = -1;
    {
        TdlgWindowList dialog(QApplication::activeWindow());
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.List->currentRow();
    }
    if (chosen >= 0 && WindowService)
        WindowService->ActivateWindow(chosen);
}
