/*
 * Lets the user edit a list of run tasks on a private copy, fTasks, and shows one of them,
 * fSelected, in a panel of fields. A change of list row runs ListSelectionChanged, which stores
 * the fields into the old task, moves fSelected and refills the panel, so the fields of the
 * current task reach the copy only when StorePanel runs. List rows and tasks share one order, and
 * each operation that adds or removes a task has to keep it. Code that drops or replaces tasks
 * clears fSelected first, because StorePanel writes through that pointer. The lists are filled by
 * Prepare, not by the constructor.
 */
#include "Dialogs/uldgEditTasks.h"

#include "Platform/uPrompts.h"
#include "Services/uProject.h"
#include "Services/uSvcProjects.h"
#include "Services/uSvcPythonEnvironments.h"
#include "Services/uTasks.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

namespace {

// Prepare adds this text as the last entry and ExecutableChosen recognises the entry by comparing
// against it, so both must use this one constant.
const char* const CustomExecutableText = "Custom executable..";

// The executable chosen in the last file dialog, until the program ends.
QString& LastChosenExecutable()
{
    // One value for the whole process, shared by all editors. The queued call in ExecutableChosen
    // reads it after the function that set it has returned.
    static QString value;
    return value;
}

// Adding the edit and the button to the row's layout makes the row their parent. The row is itself
// a child of aParent, so disabling the panel still disables both.
QWidget* WithBrowseButton(QLineEdit* aEdit, QToolButton* aButton, QWidget* aParent)
{
    auto* row = new QWidget(aParent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(aEdit, 1);
    layout->addWidget(aButton);
    aButton->setText(QStringLiteral("..."));
    return row;
}

} // namespace

// The initialisers run in the order of the declarations in the class, so Panel1 must stay declared
// before the fields that take it as their parent.
TdlgEditTasks::TdlgEditTasks(QWidget* parent)
    : QWidget(parent), ListBox1(new QListWidget(this)), Panel1(new QWidget(this)),
      edtName(new QLineEdit(Panel1)), cbxExecutable(new QComboBox(Panel1)),
      edtModule(new QLineEdit(Panel1)), btnModule(new QToolButton(Panel1)),
      cbxParameters(new QComboBox(Panel1)), edtWorkingDir(new QLineEdit(Panel1)),
      btnWorkingDir(new QToolButton(Panel1)), chkDebug(new QCheckBox(Panel1)),
      chkExecute(new QCheckBox(Panel1)),
      actSetDebug(new QAction(QStringLiteral("Use this when 'Debug' command invoked."), this)),
      actSetExecute(new QAction(QStringLiteral("Use this when 'Execute' command invoked."), this)),
      actNew(new QAction(QStringLiteral("New"), this)),
      actDelete(new QAction(QStringLiteral("Delete"), this)),
      actClone(new QAction(QStringLiteral("Clone"), this)), btnNew(new QPushButton(this)),
      btnDelete(new QPushButton(this)), btnClone(new QPushButton(this)),
      btnOk(new QPushButton(QStringLiteral("&Ok"), this)),
      btnCancel(new QPushButton(QStringLiteral("&Cancel"), this)),
      fTasks(std::make_unique<TIDETasks>())
{
    setObjectName(QStringLiteral("dlgEditTasks"));
    const struct
    {
        QObject* Object;
        const char* Name;
    } names[] = {{ListBox1, "ListBox1"},
                 {Panel1, "Panel1"},
                 {edtName, "edtName"},
                 {cbxExecutable, "cbxExecutable"},
                 {edtModule, "edtModule"},
                 {btnModule, "btnModule"},
                 {cbxParameters, "cbxParameters"},
                 {edtWorkingDir, "edtWorkingDir"},
                 {btnWorkingDir, "btnWorkingDir"},
                 {chkDebug, "chkDebug"},
                 {chkExecute, "chkExecute"},
                 {actSetDebug, "actSetDebug"},
                 {actSetExecute, "actSetExecute"},
                 {actNew, "actNew"},
                 {actDelete, "actDelete"},
                 {actClone, "actClone"},
                 {btnNew, "btnNew"},
                 {btnDelete, "btnDelete"},
                 {btnClone, "btnClone"},
                 {btnOk, "btnOk"},
                 {btnCancel, "btnCancel"}};
    for (const auto& n : names)
        n.Object->setObjectName(QLatin1String(n.Name));

    // NoInsert keeps text confirmed with Enter out of the drop-down list. The typed text itself is
    // still what StorePanel reads through currentText.
    cbxExecutable->setEditable(true);
    cbxExecutable->setInsertPolicy(QComboBox::NoInsert);
    cbxParameters->setEditable(true);
    cbxParameters->setInsertPolicy(QComboBox::NoInsert);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnOk->setDefault(true);

    actNew->setToolTip(QStringLiteral("Create a new task"));
    actDelete->setToolTip(QStringLiteral("Delete the selected task"));
    actClone->setToolTip(QStringLiteral("Clone the selected task"));
    // Each button mirrors its action: a click triggers the action, and a change of the action's
    // enabled state is copied back. UpdateEnabling therefore sets the actions alone and never
    // touches these buttons.
    for (const auto& [button, action] : {std::pair{btnNew, actNew}, std::pair{btnDelete, actDelete},
                                         std::pair{btnClone, actClone}}) {
        button->setText(action->text());
        button->setToolTip(action->toolTip());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, button,
                [button, action] { button->setEnabled(action->isEnabled()); });
    }
    connect(actNew, &QAction::triggered, this, [this] { NewExecute(); });
    connect(actClone, &QAction::triggered, this, [this] { CloneExecute(); });
    connect(actDelete, &QAction::triggered, this, [this] { DeleteExecute(); });

    // The two boxes stand in the same place and follow their actions.
    for (const auto& [box, action, flag] :
         {std::tuple{chkDebug, actSetDebug, int(tfUseForDebugging)},
          std::tuple{chkExecute, actSetExecute, int(tfUseForExecuting)}}) {
        action->setCheckable(true);
        box->setText(action->text());
        // The click has already toggled the box, while trigger toggles the action by itself. The
        // action is therefore put in the opposite state first: a click that checks the box gives
        // aChecked true, the action is set to false, and trigger brings it to true and emits
        // triggered. The clicked signal does not come from setChecked, so the copy back into the
        // box starts no loop.
        connect(box, &QCheckBox::clicked, action, [action](bool aChecked) {
            action->setChecked(!aChecked);
            action->trigger();
        });
        // Checked, enabled and visible all flow from the action to the box, which lets FillPanel
        // and UpdateEnabling work on the actions without knowing the boxes.
        connect(action, &QAction::changed, box, [box, action] {
            box->setChecked(action->isChecked());
            box->setEnabled(action->isEnabled());
            box->setVisible(action->isVisible());
        });
        connect(action, &QAction::triggered, this,
                [this, action, flag] { SetFlagExecute(action, flag); });
    }

    auto* form = new QFormLayout(Panel1);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("Task Name"), edtName);
    form->addRow(QStringLiteral("Execute"), cbxExecutable);
    form->addRow(QStringLiteral("Module"), WithBrowseButton(edtModule, btnModule, Panel1));
    form->addRow(QStringLiteral("Parameters"), cbxParameters);
    form->addRow(QStringLiteral("Working Dir."),
                 WithBrowseButton(edtWorkingDir, btnWorkingDir, Panel1));
    auto* boxes = new QVBoxLayout;
    boxes->addWidget(chkDebug);
    boxes->addWidget(chkExecute);
    form->addRow(QString(), boxes);

    auto* listColumn = new QVBoxLayout;
    auto* listLabel = new QLabel(QStringLiteral("Tasks:"), this);
    listLabel->setBuddy(ListBox1);
    listColumn->addWidget(listLabel);
    listColumn->addWidget(ListBox1, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(btnNew);
    listButtons->addWidget(btnClone);
    listButtons->addWidget(btnDelete);
    listColumn->addLayout(listButtons);

    auto* top = new QHBoxLayout;
    top->addLayout(listColumn, 2);
    top->addWidget(Panel1, 3, Qt::AlignTop);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);

    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListSelectionChanged(); });
    // The list line follows the name while it is typed, but the task keeps its old name until
    // StorePanel. Text that FillPanel writes is ignored through fFilling.
    connect(edtName, &QLineEdit::textChanged, this, [this](const QString& aText) {
        if (fFilling || !fSelected)
            return;
        if (QListWidgetItem* line = ListBox1->item(SelectedProfileIndex()))
            line->setText(aText);
    });
    // The activated signal comes from a choice by the user, not from setEditText or from filling
    // the list, so the file dialog cannot open while a task is being loaded.
    connect(cbxExecutable, &QComboBox::activated, this,
            [this](int aIndex) { ExecutableChosen(aIndex); });
    // The executable's text decides which of the two flag boxes is shown, so typing in the field
    // has to refresh them as well as choosing an entry.
    connect(cbxExecutable, &QComboBox::editTextChanged, this, [this] { UpdateEnabling(); });
    connect(btnModule, &QToolButton::clicked, this, [this] { BrowseModule(); });
    connect(btnWorkingDir, &QToolButton::clicked, this, [this] { BrowseWorkingDir(); });
    // Nothing is selected yet, so this disables the panel, Delete and Clone from the start.
    UpdateEnabling();
}

// Defined here, where TIDETasks is a complete type, because the unique_ptr member needs that to
// delete it.
TdlgEditTasks::~TdlgEditTasks() = default;

// The collection and the name to focus are handed over before exec. The editor is not prepared
// then, so both are merely kept until the show event inside exec runs Prepare.
bool TdlgEditTasks::Execute(TIDETasks& aProfiles, const QString& aCaption,
                            const QString& aOkButtonCaption, const QString& aFocusedProfile,
                            TIDETask*& SelectedTask)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("TdlgEditTasks"));
    dialog.setWindowTitle(aCaption);
    auto* editor = new TdlgEditTasks(&dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor);
    editor->SetTasks(aProfiles);
    editor->SetInitiallySelected(aFocusedProfile);
    editor->btnOk->setText(aOkButtonCaption);
    connect(editor->btnOk, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(editor->btnCancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.resize(720, 420);
    // Cleared before the dialog runs, so a cancelled dialog leaves nullptr and not an old pointer
    // of the caller.
    SelectedTask = nullptr;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The fields of the task still selected have not been stored by a change of row, so without
    // this call the last edits would be missing from what Assign copies.
    editor->StorePanel();
    aProfiles.Assign(*editor->Tasks());
    // The selected task is carried over by position, because the editor's own tasks are destroyed
    // with the dialog and a pointer to one of them would dangle. For example, place 2 in the copy
    // becomes GetItem(2) of aProfiles.
    const int selected = editor->SelectedProfileIndex();
    if (selected >= 0 && selected < aProfiles.Count())
        SelectedTask = aProfiles.GetItem(selected);
    return true;
}

// The selection is forgotten before Assign, so the store that SelectRow causes afterwards finds no
// task and cannot write the old fields into the new collection. Before Prepare has run, only the
// copy is made, since Prepare fills the list later.
void TdlgEditTasks::SetTasks(const TIDETasks& Value)
{
    fSelected = nullptr;
    fTasks->Assign(Value);
    if (fPrepared) {
        FillList();
        SelectRow(fTasks->Count() > 0 ? 0 : -1);
    }
}

// Looks the task up by pointer instead of trusting the current list row, so two tasks of the same
// name are told apart. Costs a pass over the tasks.
int TdlgEditTasks::SelectedProfileIndex() const
{
    if (!fSelected)
        return -1;
    for (int i = 0; i < fTasks->Count(); ++i)
        if (fTasks->GetItem(i) == fSelected)
            return i;
    return -1;
}

// Showing the widget again after it was hidden must not rebuild the lists or lose the selection,
// hence the fPrepared test.
void TdlgEditTasks::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!fPrepared)
        Prepare();
}

void TdlgEditTasks::Prepare()
{
    fPrepared = true;
    {
        // The first entry added to an empty editable combo box becomes its text. The blocker keeps
        // that from running UpdateEnabling while the list is half built.
        const QSignalBlocker block(cbxExecutable);
        cbxExecutable->clear();
        const QString token = QStringLiteral("(%1 executable)");
        cbxExecutable->addItem(token.arg(QStringLiteral("Active Environment")));
        cbxExecutable->addItem(QLatin1String(PythonDebuggerExecutable));
        // Without the environment service the list still offers the fixed entries.
        if (PythonEnvironmentService)
            for (int i = 0; i < PythonEnvironmentService->Environments()->Count(); ++i)
                cbxExecutable->addItem(
                    token.arg(PythonEnvironmentService->Environments()->Items(i)->DisplayName()));
        cbxExecutable->addItem(QLatin1String(CustomExecutableText));
    }
    // With no task selected, FillPanel empties the fields, including the text that filling the
    // combo box left in it.
    fSelected = nullptr;
    FillPanel();
    if (TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr)
        fStartFolder = project->RootPath();
    FillList();
    // Starts from the first task, or -1 for an empty collection, and moves to the first task whose
    // name matches without regard to case. With tasks "Build" and "Test", asking for "test" gives
    // row 1, and an unknown name leaves row 0.
    int row = fTasks->Count() > 0 ? 0 : -1;
    if (!fInitiallySelected.isEmpty())
        for (int i = 0; i < fTasks->Count(); ++i)
            if (fTasks->GetItem(i)->DisplayName().compare(fInitiallySelected,
                                                          Qt::CaseInsensitive) == 0) {
                row = i;
                break;
            }
    SelectRow(row);
    edtName->setFocus();
}

// Signals are blocked because a row change in a half-filled list would store and load tasks. The
// panel is left as it was, so callers follow up with SelectRow.
void TdlgEditTasks::FillList()
{
    const QSignalBlocker block(ListBox1);
    ListBox1->clear();
    for (int i = 0; i < fTasks->Count(); ++i)
        ListBox1->addItem(fTasks->GetItem(i)->DisplayName());
}

// setCurrentRow emits nothing when the row is already current, yet the task behind it may be
// another one, as after a deletion. In that case the handler is called directly, so the panel is
// refilled either way.
void TdlgEditTasks::SelectRow(int aRow)
{
    if (ListBox1->currentRow() == aRow)
        ListSelectionChanged();
    else
        ListBox1->setCurrentRow(aRow);
}

// The order matters: the fields belong to the old fSelected and must be stored before it moves. A
// row of -1 or one beyond the tasks selects nothing and empties the panel.
void TdlgEditTasks::ListSelectionChanged()
{
    if (fFilling)
        return;
    StorePanel();
    const int row = ListBox1->currentRow();
    fSelected = row >= 0 && row < fTasks->Count() ? fTasks->GetItem(row) : nullptr;
    FillPanel();
}

void TdlgEditTasks::FillPanel()
{
    // Holds fFilling true until the function returns, then puts back the previous value, so the
    // setText calls below are not taken for typing.
    const QScopedValueRollback filling(fFilling, true);
    TIDETask* task = fSelected;
    edtName->setText(task ? task->DisplayName() : QString());
    cbxExecutable->setEditText(task ? task->Executable : QString());
    edtModule->setText(task ? task->Module : QString());
    cbxParameters->setEditText(task ? task->Parameters : QString());
    edtWorkingDir->setText(task ? task->WorkingDir : QString());
    actSetDebug->setChecked(task && task->Flags().testFlag(tfUseForDebugging));
    actSetExecute->setChecked(task && task->Flags().testFlag(tfUseForExecuting));
    // Needed although a changed executable text already causes it: two tasks with the same
    // executable give no editTextChanged, and the enabled states would stay those of the previous
    // selection.
    UpdateEnabling();
}

void TdlgEditTasks::StorePanel()
{
    if (!fSelected)
        return;
    fSelected->SetDisplayName(edtName->text());
    fSelected->Executable = cbxExecutable->currentText();
    fSelected->Module = edtModule->text();
    fSelected->Parameters = cbxParameters->currentText();
    fSelected->WorkingDir = edtWorkingDir->text();
    // Starts from the task's present flags, so bits other than the two set here are kept.
    TIDETaskFlags flags = fSelected->Flags();
    flags.setFlag(tfUseForDebugging, actSetDebug->isChecked());
    flags.setFlag(tfUseForExecuting, actSetExecute->isChecked());
    fSelected->SetFlags(flags);
}

void TdlgEditTasks::UpdateEnabling()
{
    // Called after each change of selection or executable text. The test for the debugger is on
    // text alone: "(Some Debugger)" matches without regard to case, while "/opt/debugger" does
    // not, since it lacks the blank before and the bracket after the word.
    const bool selected = fSelected != nullptr;
    actDelete->setEnabled(selected && ListBox1->currentRow() >= 0);
    actClone->setEnabled(selected);
    Panel1->setEnabled(selected);
    // A task run by the debugger can only be the debug task, any other only the execute task.
    const bool debugger =
        cbxExecutable->currentText().contains(QLatin1String(" debugger)"), Qt::CaseInsensitive);
    actSetDebug->setEnabled(debugger);
    actSetDebug->setVisible(debugger);
    actSetExecute->setEnabled(selected);
    actSetExecute->setVisible(!debugger);
}

// Other entries need no work, because the combo box puts their text into the field itself.
void TdlgEditTasks::ExecutableChosen(int aIndex)
{
    if (cbxExecutable->itemText(aIndex) != QLatin1String(CustomExecutableText))
        return;
    TPromptRequest request;
    request.Kind = pkOpenFile;
    request.Title = QStringLiteral("Executable");
    request.Filter = QStringLiteral("Executables (*)");
    request.Folder = fStartFolder;
    const TPromptAnswer answer = Prompt(request);
    // A cancelled file dialog gives an empty string, and the field then ends up empty instead of
    // showing the entry's label.
    LastChosenExecutable() = answer.Files.isEmpty() ? QString() : answer.Files.first();
    // Set once the combo box has finished with the choice, which would overwrite it.
    QMetaObject::invokeMethod(
        this, [this] { cbxExecutable->setEditText(LastChosenExecutable()); }, Qt::QueuedConnection);
}

// The fields are stored first because FillList rereads the task names. fSelected is then cleared,
// so the change of row does not store the same fields a second time. Selecting the last row relies
// on Add appending.
void TdlgEditTasks::NewExecute()
{
    StorePanel();
    fSelected = nullptr;
    fTasks->Add()->SetDisplayName(QStringLiteral("New Task"));
    FillList();
    SelectRow(fTasks->Count() - 1);
    // The name is what the user types next.
    edtName->setFocus();
    edtName->selectAll();
}

// Storing first makes the copy include edits still in the fields. The name is set after Assign so
// that the new one stands: a clone of "Build" is called "Clone of Build".
void TdlgEditTasks::CloneExecute()
{
    if (!fSelected)
        return;
    StorePanel();
    TIDETask* source = fSelected;
    fSelected = nullptr;
    TIDETask* copy = fTasks->Add();
    copy->Assign(*source);
    copy->SetDisplayName(QStringLiteral("Clone of ") + source->DisplayName());
    FillList();
    SelectRow(fTasks->Count() - 1);
    edtName->setFocus();
    edtName->selectAll();
}

void TdlgEditTasks::DeleteExecute()
{
    const int row = ListBox1->currentRow();
    if (row < 0 || row >= fTasks->Count())
        return;
    // Forgotten first: selecting another line stores the fields into the selected task.
    fSelected = nullptr;
    fTasks->Delete(row);
    {
        // Removing a line can move the current row. Blocked, that passes unnoticed, and the row is
        // chosen deliberately below once list and tasks agree again.
        const QSignalBlocker block(ListBox1);
        delete ListBox1->takeItem(row);
    }
    if (fTasks->Count() > 0) {
        SelectRow(0);
    } else {
        // With no task left there is nothing to load through a row change, so the row is reset
        // silently and FillPanel empties and disables the panel directly.
        const QSignalBlocker block(ListBox1);
        ListBox1->setCurrentRow(-1);
        FillPanel();
    }
}

// A newly checked flag goes into the task at once. A cleared one is written by StorePanel, which
// copies both states.
void TdlgEditTasks::SetFlagExecute(QAction* aAction, int aFlag)
{
    if (fSelected && aAction->isChecked())
        fSelected->SetFlags(fSelected->Flags() | TIDETaskFlag(aFlag));
    UpdateEnabling();
}

// The dialog starts from the module already entered, or from the project's root when the field is
// empty. Cancelling keeps the field, and a choice changes only the field until StorePanel runs.
void TdlgEditTasks::BrowseModule()
{
    TPromptRequest request;
    request.Kind = pkOpenFile;
    request.Title = QStringLiteral("Module");
    request.Filter = QStringLiteral("Python files (*.py *.pyw);;All files (*)");
    request.Folder = edtModule->text().isEmpty() ? fStartFolder : edtModule->text();
    const TPromptAnswer answer = Prompt(request);
    if (!answer.Files.isEmpty())
        edtModule->setText(answer.Files.first());
}

// Works as BrowseModule does, but picks a folder.
void TdlgEditTasks::BrowseWorkingDir()
{
    TPromptRequest request;
    request.Kind = pkSelectFolder;
    request.Title = QStringLiteral("Working Dir.");
    request.Folder = edtWorkingDir->text().isEmpty() ? fStartFolder : edtWorkingDir->text();
    const TPromptAnswer answer = Prompt(request);
    if (!answer.Files.isEmpty())
        edtWorkingDir->setText(answer.Files.first());
}
