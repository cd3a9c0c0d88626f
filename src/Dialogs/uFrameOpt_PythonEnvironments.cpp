/*
 * Edits a private copy of the Python environments and hands it to the service at OK. The fields
 * show one environment at a time, fSelected; what is typed reaches it only through
 * StoreSelectedEnvironment, so that has to run before the selection moves or the copy is read. Row
 * numbers in ListBox1 match the positions in fProfiles, and fUpdating silences the selection
 * handler while the two are brought into line. Validate tries new or changed interpreters by
 * running them. From OnLoad until the page is left, the service carries the pmsInOptionDialog
 * state.
 */
#include "Dialogs/uFrameOpt_PythonEnvironments.h"

#include "Platform/uCommandLine.h"
#include "Platform/uGuardedSlot.h"
#include "Platform/uPrompts.h"
#include "Services/uSvcPythonEnvironments.h"

#include <QAction>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// These only narrow what the file dialog offers; a command typed into a field doesn't pass through
// them.
const QString ExecutablesFilter = QStringLiteral("Executables (*)");
const QString HelpFilesFilter = QStringLiteral("Help files (*.html *.htm *.chm)");
const QString AllFilesFilter = QStringLiteral("All files (*)");

} // namespace

// Copies the service's environments and notes what later steps compare against: the name to select
// first, each executable as it was, and the copy's counterpart of the current environment. Without
// a service the page starts with an empty collection.
TFrameOpt_PythonEnvironments::TFrameOpt_PythonEnvironments(QWidget* aParent)
    : TOptionFrame(aParent), fProfiles(std::make_unique<TPythonEnvironmentCollection>())
{
    setObjectName(QStringLiteral("TFrameOpt_PythonEnvironments"));
    if (!PythonEnvironmentService)
        return;
    TPythonEnvironmentCollection* real = PythonEnvironmentService->Environments();
    fProfiles->Assign(*real);
    TPythonEnvironment* current = PythonEnvironmentService->CurrentEnvironment();
    if (current)
        fInitiallySelected = current->DisplayName();
    for (int i = 0; i < fProfiles->Count(); ++i) {
        // Keyed by the environment object, not its name, so Validate can still match an
        // environment that was renamed.
        fOriginalExecutables.insert(fProfiles->Items(i), fProfiles->Items(i)->ExecutablePath);
        // Followed by position, so a rename on the page keeps it current.
        if (real->Items(i) == current)
            fCurrent = fProfiles->Items(i);
    }
}

TFrameOpt_PythonEnvironments::~TFrameOpt_PythonEnvironments()
{
    // Covers a page destroyed without OK or Cancel; after either of them this does nothing.
    LeaveOptionDialogState();
}

// Can be called repeatedly: fInDialogState records that this page set the service's flag, and only
// then is it cleared. Other state bits are left as they are.
void TFrameOpt_PythonEnvironments::LeaveOptionDialogState()
{
    if (fInDialogState && PythonEnvironmentService)
        PythonEnvironmentService->State &= ~TProfileManagerStates(pmsInOptionDialog);
    fInDialogState = false;
}

void TFrameOpt_PythonEnvironments::BuildControls()
{
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    auto* listLabel = new QLabel(QStringLiteral("Python environments:"), this);
    listLabel->setBuddy(ListBox1);

    const auto newAction = [this](const char* aName, const QString& aText, const QString& aHint,
                                  const char* aIcon) {
        auto* action = new QAction(aText, this);
        action->setObjectName(QLatin1String(aName));
        action->setToolTip(aHint);
        action->setIcon(QIcon::fromTheme(QLatin1String(aIcon)));
        return action;
    };
    actNew = newAction("actNew", QStringLiteral("New"), QStringLiteral("Create a new environment"),
                       "document-new");
    actDelete = newAction("actDelete", QStringLiteral("Delete"),
                          QStringLiteral("Delete the selected environment"), "edit-delete");
    actAutoDetect = newAction("actAutoDetect", QStringLiteral("Auto detect"),
                              QStringLiteral("Try auto detecting the Python interpreters by "
                                             "scanning PATH and the usual install folders"),
                              "edit-find");
    actMakeCurrent = newAction("actMakeCurrent", QStringLiteral("Make current"),
                               QStringLiteral("Use the selected environment to run and debug"),
                               "emblem-default");
    auto* buttons = new QHBoxLayout;
    for (QAction* action : {actNew, actDelete, actAutoDetect, actMakeCurrent}) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("btn") + action->objectName().mid(3));
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        buttons->addWidget(button);
    }
    buttons->addStretch();

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    panel1 = new QWidget;
    panel1->setObjectName(QStringLiteral("panel1"));
    PageControl->addTab(panel1, QStringLiteral("General"));

    // Builds one path field with its browse button and sets the member through the reference.
    // "editHelpPath" gets a button named "editHelpPathBrowse". The returned layout has no parent
    // until the caller adds it to a form.
    const auto pathRow = [this](const char* aName, const QString& aFilter, QLineEdit*& aEdit,
                                QWidget* aParent) {
        aEdit = new QLineEdit(aParent);
        aEdit->setObjectName(QLatin1String(aName));
        auto* browse = new QToolButton(aParent);
        browse->setObjectName(QLatin1String(aName) + QStringLiteral("Browse"));
        browse->setText(QStringLiteral("..."));
        browse->setToolTip(QStringLiteral("Browse"));
        QLineEdit* edit = aEdit;
        connect(
            browse, &QToolButton::clicked, this,
            GuardedSlot("browsing for a file", [this, edit, aFilter] { Browse(edit, aFilter); }));
        auto* row = new QHBoxLayout;
        row->addWidget(aEdit, 1);
        row->addWidget(browse);
        return static_cast<QLayout*>(row);
    };
    // Labels with their buddies, so that their accelerators reach the fields.
    const auto label = [](const QString& aText, QWidget* aBuddy) {
        auto* result = new QLabel(aBuddy->parentWidget());
        result->setBuddy(aBuddy);
        result->setText(aText);
        return result;
    };
    editName = new QLineEdit(panel1);
    editName->setObjectName(QStringLiteral("editName"));
    auto* form = new QFormLayout(panel1);
    form->addRow(label(QStringLiteral("&Environment name:"), editName), editName);
    QLayout* executableRow =
        pathRow("editExecutablePath", ExecutablesFilter, editExecutablePath, panel1);
    form->addRow(label(QStringLiteral("E&xecutable cmd. line: "), editExecutablePath),
                 executableRow);
    auto* note =
        new QLabel(QStringLiteral("* Don't forget -u parameter for unbuffered IO"), panel1);
    editExecutablePath->setToolTip(note->text());
    form->addRow(QString(), note);
    auto* shells = new QGroupBox(QStringLiteral(" Custom Python Shells "), panel1);
    auto* shellForm = new QFormLayout(shells);
    QLayout* shellRow = pathRow("editPyShellPath", ExecutablesFilter, editPyShellPath, shells);
    shellForm->addRow(label(QStringLiteral("Shell(1) cmd. line:"), editPyShellPath), shellRow);
    QLayout* shellRow2 = pathRow("editPyShellPath2", ExecutablesFilter, editPyShellPath2, shells);
    shellForm->addRow(label(QStringLiteral("Shell(2) cmd. line:"), editPyShellPath2), shellRow2);
    QLayout* shellRow3 = pathRow("editPyShellPath3", AllFilesFilter, editPyShellPath3, shells);
    shellForm->addRow(label(QStringLiteral("Shell(3) cmd. line:"), editPyShellPath3), shellRow3);
    form->addRow(shells);
    QLayout* helpRow = pathRow("editHelpPath", HelpFilesFilter, editHelpPath, panel1);
    form->addRow(label(QStringLiteral("Help file:"), editHelpPath), helpRow);

    auto* left = new QVBoxLayout;
    left->addWidget(listLabel);
    left->addWidget(ListBox1, 1);
    left->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->addLayout(left, 2);
    column->addWidget(PageControl, 3);
    layout->addLayout(column);

    // The signals are connected after all controls exist, since the handlers read the fields and
    // the list.
    connect(ListBox1, &QListWidget::currentRowChanged, this,
            GuardedSlot("choosing an environment", [this] { SelectionChanged(); }));
    // textEdited fires for typing but not for setText, so showing another environment doesn't
    // write its name into a list entry.
    connect(editName, &QLineEdit::textEdited, this, [this](const QString& aText) {
        if (QListWidgetItem* item = ListBox1->currentItem())
            item->setText(aText);
    });
    connect(actNew, &QAction::triggered, this, GuardedSlot("adding an environment", [this] {
                // The list is about to be refilled from fProfiles, so a name typed just now has to
                // be stored there first.
                StoreSelectedEnvironment();
                TPythonEnvironment* environment = fProfiles->Add();
                environment->SetDisplayName(QStringLiteral("New Environment"));
                FillEnvironmentList();
                // Relies on Add putting the new environment at the end. The row change then shows
                // it in the fields.
                SelectRow(fProfiles->Count() - 1);
            }));
    connect(actDelete, &QAction::triggered, this, GuardedSlot("deleting an environment", [this] {
                const int row = ListBox1->currentRow();
                if (row < 0 || row >= fProfiles->Count())
                    return;
                fUpdating = true;
                // Cleared before the deletion; otherwise the next StoreSelectedEnvironment would
                // write the fields into the removed environment.
                fSelected = nullptr;
                fProfiles->Delete(row);
                // takeItem hands the entry over to the caller, which therefore has to delete it.
                delete ListBox1->takeItem(row);
                // With no current row, choosing row 0 below is a real change and runs
                // SelectionChanged. Deleting the last of three entries thus ends with the first
                // one shown.
                ListBox1->setCurrentRow(-1);
                fUpdating = false;
                SelectRow(ListBox1->count() > 0 ? 0 : -1);
                // For an emptied list SelectRow(-1) returns at once, as the row is already -1, so
                // the fields are blanked here.
                if (ListBox1->count() == 0)
                    ShowSelectedEnvironment();
                UpdateControls();
            }));
    connect(actAutoDetect, &QAction::triggered, this, GuardedSlot("detecting Python", [this] {
                // Typed values are stored first, so that the detection works on them and the
                // refill keeps them. The service isn't tested for null because UpdateControls
                // disables the action without one.
                StoreSelectedEnvironment();
                const int row = ListBox1->currentRow();
                PythonEnvironmentService->AutoDetect(fProfiles.get());
                FillEnvironmentList();
                // Returns to the same position, or to the first entry if nothing was selected.
                SelectRow(row >= 0 ? row : (ListBox1->count() > 0 ? 0 : -1));
            }));
    connect(actMakeCurrent, &QAction::triggered, this, GuardedSlot("choosing Python", [this] {
                if (!fSelected)
                    return;
                // Changes only the page's own mark; the service learns of it in OnOK.
                fCurrent = fSelected;
                MarkCurrent();
            }));
}

void TFrameOpt_PythonEnvironments::OnLoad()
{
    PageControl->setCurrentIndex(0);
    FillEnvironmentList();
    // Starts with the service's current environment, else with the first one. With no environments
    // the row stays -1 and SelectRow does nothing, which is why UpdateControls is also called
    // directly.
    int row = fProfiles->FindByDisplayName(fInitiallySelected);
    if (row < 0 && fProfiles->Count() > 0)
        row = 0;
    SelectRow(row);
    UpdateControls();
    if (PythonEnvironmentService) {
        PythonEnvironmentService->State |= pmsInOptionDialog;
        fInDialogState = true;
    }
}

// Rebuilds the entries without running SelectionChanged, so fSelected and the fields stay as they
// were; callers follow it with SelectRow. fUpdating is a plain flag, not a counter: a call made
// while it is already set would clear it too early.
void TFrameOpt_PythonEnvironments::FillEnvironmentList()
{
    fUpdating = true;
    fProfiles->ToListBox(ListBox1);
    MarkCurrent();
    fUpdating = false;
}

// Sets both the bold and the normal font, and both tool tips, so it can be run again after the
// current environment changes. Environments are compared by identity, so equal names don't matter.
void TFrameOpt_PythonEnvironments::MarkCurrent()
{
    for (int i = 0; i < ListBox1->count() && i < fProfiles->Count(); ++i) {
        QFont font = ListBox1->item(i)->font();
        font.setBold(fProfiles->Items(i) == fCurrent);
        ListBox1->item(i)->setFont(font);
        ListBox1->item(i)->setToolTip(fProfiles->Items(i) == fCurrent
                                          ? QStringLiteral("The current environment")
                                          : QString());
    }
}

void TFrameOpt_PythonEnvironments::SelectRow(int aRow)
{
    // QListWidget signals only a changed row. If row 1 stays current but now stands for another
    // environment than fSelected, SelectionChanged has to be called by hand; if both agree there
    // is nothing to do.
    if (ListBox1->currentRow() == aRow && !(aRow >= 0 && fSelected != fProfiles->Items(aRow)))
        return;
    if (ListBox1->currentRow() == aRow)
        SelectionChanged();
    else
        ListBox1->setCurrentRow(aRow);
}

// The order matters. Going from row 0 to row 1, the fields are first stored in environment 0, then
// fSelected moves to environment 1, then the fields are filled from it. Moving fSelected first
// would overwrite environment 1 with the texts of environment 0.
void TFrameOpt_PythonEnvironments::SelectionChanged()
{
    if (fUpdating)
        return;
    StoreSelectedEnvironment();
    UpdateSelectedEnvironment();
    ShowSelectedEnvironment();
    UpdateControls();
}

void TFrameOpt_PythonEnvironments::StoreSelectedEnvironment()
{
    // Nothing is selected, or the controls aren't built yet.
    if (!fSelected || !editName)
        return;
    fSelected->SetDisplayName(editName->text());
    fSelected->ExecutablePath = editExecutablePath->text();
    fSelected->PythonShell = editPyShellPath->text();
    fSelected->PythonShell2 = editPyShellPath2->text();
    fSelected->PythonShell3 = editPyShellPath3->text();
    fSelected->HelpPath = editHelpPath->text();
}

void TFrameOpt_PythonEnvironments::UpdateSelectedEnvironment()
{
    const int row = ListBox1->currentRow();
    fSelected = row >= 0 && row < fProfiles->Count() ? fProfiles->Items(row) : nullptr;
}

// Without a selection all fields are blanked, so no text of a removed environment remains.
void TFrameOpt_PythonEnvironments::ShowSelectedEnvironment()
{
    fUpdating = true;
    editName->setText(fSelected ? fSelected->DisplayName() : QString());
    fUpdating = false;
    editExecutablePath->setText(fSelected ? fSelected->ExecutablePath : QString());
    editPyShellPath->setText(fSelected ? fSelected->PythonShell : QString());
    editPyShellPath2->setText(fSelected ? fSelected->PythonShell2 : QString());
    editPyShellPath3->setText(fSelected ? fSelected->PythonShell3 : QString());
    editHelpPath->setText(fSelected ? fSelected->HelpPath : QString());
}

void TFrameOpt_PythonEnvironments::UpdateControls()
{
    panel1->setEnabled(fSelected != nullptr);
    actDelete->setEnabled(fSelected != nullptr);
    actMakeCurrent->setEnabled(fSelected != nullptr);
    actAutoDetect->setEnabled(PythonEnvironmentService != nullptr);
}

void TFrameOpt_PythonEnvironments::Browse(QLineEdit* aEdit, const QString& aFilter)
{
    TPromptRequest request;
    request.Kind = pkOpenFile;
    request.Title = QStringLiteral("Open");
    request.Filter = aFilter;
    // The dialog opens in the folder of the command's first word: "/opt/py/bin/python3 -u" leads
    // to "/opt/py/bin". A bare "python3" leads to the working directory. The chosen file later
    // replaces the whole text, arguments included.
    const QStringList words = SplitCommandLine(aEdit->text());
    if (!words.isEmpty())
        request.Folder = QFileInfo(words.first()).absolutePath();
    const TPromptAnswer answer = Prompt(request);
    if (answer.Result != mrOk || answer.Files.isEmpty())
        return;
    // A path with a blank would split in two when the command line is run.
    aEdit->setText(QuoteArgument(answer.Files.first()));
}

// Throws EOptionPageError unless the command's first word names a program that answers as Python.
// Later words, such as -u, are neither checked nor passed to the trial run.
void TFrameOpt_PythonEnvironments::CheckInterpreter(const TPythonEnvironment& aEnvironment)
{
    const QString field =
        QStringLiteral("Executable cmd. line of \"%1\"").arg(aEnvironment.DisplayName());
    const QStringList words = SplitCommandLine(aEnvironment.ExecutablePath);
    if (words.isEmpty())
        throw EOptionPageError(QStringLiteral("%1 must not be empty!").arg(field));
    QString program = words.first();
    // A name without a slash is looked up on the PATH. The path found replaces it, so "python3"
    // and its full path share one entry in fCheckedPrograms.
    if (!program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            throw EOptionPageError(
                QStringLiteral("%1: \"%2\" is not found on the PATH!").arg(field, program));
        program = found;
    }
    const QFileInfo info(program);
    if (!info.exists())
        throw EOptionPageError(QStringLiteral("%1: \"%2\" does not exist!").arg(field, program));
    if (info.isDir())
        throw EOptionPageError(QStringLiteral("%1: \"%2\" is a folder!").arg(field, program));
    // The outcome is kept per program, refusals included, so pressing OK again or having several
    // environments with one interpreter costs a single run.
    auto known = fCheckedPrograms.constFind(program);
    bool isPython = false;
    if (known != fCheckedPrograms.constEnd()) {
        isPython = *known;
    } else {
        // A constant question to the program, with nothing to read and a time limit.
        QProcess process;
        // Error output is kept apart, so a warning printed there can't come before the expected
        // answer.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        // The version number is printed but not compared. Python 2 would print the pair in
        // brackets, so the prefix test below turns it down.
        process.start(program,
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys; print('velmor-python', sys.version_info[0])")});
        // A launcher such as a pyenv shim may take a few seconds on a busy machine.
        if (process.waitForStarted(10000)) {
            // The program sees the end of its input at once and doesn't wait for someone to type.
            process.closeWriteChannel();
            // The waits block the caller: up to 10 seconds to start, 10 to finish and 1 more after
            // a kill.
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(1000);
            }
            isPython = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
                       process.readAllStandardOutput().startsWith("velmor-python");
        }
        fCheckedPrograms.insert(program, isPython);
    }
    if (!isPython)
        throw EOptionPageError(
            QStringLiteral("%1: \"%2\" is not a Python interpreter!").arg(field, program));
}

// Checks only environments that are new or whose executable was edited, so an untouched one whose
// interpreter has since vanished doesn't block OK. The first failure leaves by exception. Shell
// and help paths are stored as typed.
void TFrameOpt_PythonEnvironments::Validate()
{
    StoreSelectedEnvironment();
    for (int i = 0; i < fProfiles->Count(); ++i) {
        const TPythonEnvironment* environment = fProfiles->Items(i);
        const auto original = fOriginalExecutables.constFind(environment);
        if (original == fOriginalExecutables.constEnd() ||
            *original != environment->ExecutablePath) {
            // The faulty one is shown, so the user sees what the message is about.
            if (environment != fSelected)
                SelectRow(i);
            CheckInterpreter(*environment);
        }
    }
}

void TFrameOpt_PythonEnvironments::OnOK()
{
    if (!PythonEnvironmentService)
        return;
    StoreSelectedEnvironment();
    // fCurrent points into the page's copy, so it is turned into a position that also holds in the
    // service's collection after Assign. Without a match the result is -1 and the service is given
    // no current environment.
    const int currentIndex = fCurrent ? [this] {
        for (int i = 0; i < fProfiles->Count(); ++i)
            if (fProfiles->Items(i) == fCurrent)
                return i;
        return -1;
    }() : -1;
    TPythonEnvironmentCollection* real = PythonEnvironmentService->Environments();
    real->Assign(*fProfiles);
    PythonEnvironmentService->SetCurrentEnvironment(currentIndex >= 0 ? real->Items(currentIndex)
                                                                      : nullptr);
    PythonEnvironmentService->SaveToDisk();
    // The dialog state ends before the observers are told, so they see the new environments with
    // the service back in its normal state.
    LeaveOptionDialogState();
    PythonEnvironmentService->NotifyObservers();
}

// The edits were made in fProfiles alone, so there is nothing to undo in the service but its state
// flag.
void TFrameOpt_PythonEnvironments::DoCancel()
{
    LeaveOptionDialogState();
}
