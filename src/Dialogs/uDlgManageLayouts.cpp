/*
 * Lists the docking layouts of GUIService and lets the user delete one or mark it as the debug
 * layout. Row i of the list stands for GetLayout(i), and the button handlers rely on that, so the
 * list and the service must change together. Changes take effect at once, which is why closing has
 * nothing to accept. UpdateButtons() follows each change of row or selection.
 */
#include "Dialogs/uDlgManageLayouts.h"

#include "Platform/uGuardedSlot.h"
#include "Platform/uPrompts.h"
#include "Services/uSvcGUI.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString DebugSuffix = QStringLiteral(" <debug layout>");

// The suffix is for display only. The handlers find a layout by its row and not by this text, so
// the suffix never gets into a name.
QString LineOf(const TIDELayout* aLayout)
{
    return GUIService && aLayout == GUIService->DebugLayout() ? aLayout->Name() + DebugSuffix
                                                              : aLayout->Name();
}
} // namespace

TdlgManageLayouts::TdlgManageLayouts(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgManageLayouts"));
    setWindowTitle(QStringLiteral("Manage Layouts"));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    btnDelete = new QPushButton(QStringLiteral("&Delete"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    JvBtnDebug = new QPushButton(QStringLiteral("Set as debug desktop"), this);
    JvBtnDebug->setObjectName(QStringLiteral("JvBtnDebug"));
    btnOK = new QPushButton(QStringLiteral("&Close"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // In a QDialog push buttons are auto-default, and Enter in the list would press one of them;
    // switching that off keeps Enter from deleting a layout.
    btnOK->setAutoDefault(false);
    btnDelete->setAutoDefault(false);
    JvBtnDebug->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnDelete, &QPushButton::clicked, this,
            GuardedSlot("deleting a layout", [this] { btnDeleteClick(); }));
    connect(JvBtnDebug, &QPushButton::clicked, this,
            GuardedSlot("choosing the debug layout", [this] { JvBtnDebugClick(); }));
    // Keyboard moves change the selection too, not only clicks.
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnDelete);
    buttons->addWidget(JvBtnDebug);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(ListBox1, 1);
    layout->addLayout(buttons);
    resize(420, 260);
    FillList();
    ListBox1->setFocus();
}

void TdlgManageLayouts::FillList()
{
    // Clearing first keeps row and layout index equal when the list is filled again.
    ListBox1->clear();
    if (GUIService)
        for (int i = 0; i < GUIService->LayoutCount(); ++i)
            ListBox1->addItem(LineOf(GUIService->GetLayout(i)));
    UpdateButtons();
}

void TdlgManageLayouts::UpdateButtons()
{
    // Qt keeps the current row apart from the selection: a row can be current while nothing is
    // selected, and then there is nothing to act on.
    const bool selected = ListBox1->currentRow() >= 0 && !ListBox1->selectedItems().isEmpty();
    btnDelete->setEnabled(selected);
    JvBtnDebug->setEnabled(selected);
}

void TdlgManageLayouts::btnDeleteClick()
{
    const int row = ListBox1->currentRow();
    if (row < 0 || !GUIService)
        return;
    TIDELayout* layout = GUIService->GetLayout(row);
    // The active layout is refused before the question is asked, so the user never confirms a
    // deletion that cannot happen.
    if (layout == GUIService->ActiveLayout()) {
        GUIService->ExecuteErrorDialog(QStringLiteral("You can not delete active layout"));
        return;
    }
    if (MessageDlg(QStringLiteral("Are you sure to delete layout '%1'").arg(layout->Name()),
                   mtConfirmation, {mbYes, mbNo}) != mrYes)
        return;
    GUIService->RemoveLayout(layout);
    // takeItem() hands the item over to the caller, hence the delete. Removing the same row that
    // RemoveLayout() dropped keeps the later rows matched to their layouts; layout must not be
    // used from here on.
    delete ListBox1->takeItem(row);
    UpdateButtons();
}

void TdlgManageLayouts::JvBtnDebugClick()
{
    const int row = ListBox1->currentRow();
    if (row < 0 || !GUIService)
        return;
    TIDELayout* layout = GUIService->GetLayout(row);
    TIDELayout* previous = GUIService->DebugLayout();
    // The button is a toggle: pressing it on the present debug layout leaves none, and pressing it
    // on another moves the mark there.
    GUIService->SetDebugLayout(layout == previous ? nullptr : layout);
    // Two lines may change, the one that loses the suffix and the one that gains it, so all are
    // written again.
    for (int i = 0; i < ListBox1->count(); ++i)
        ListBox1->item(i)->setText(LineOf(GUIService->GetLayout(i)));
}
