#pragma once
// The run-task editor: a list of tasks and the fields of the selected one. It edits a copy of a
// task collection, on its own in a dialog or embedded in the project options.
#include <QString>
#include <QWidget>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class TIDETask;
class TIDETasks;

class TdlgEditTasks : public QWidget
{
    Q_OBJECT

public:
    explicit TdlgEditTasks(QWidget* parent = nullptr);
    ~TdlgEditTasks() override;

    // Edits a copy of aProfiles in a modal dialog. On OK the copy goes back into aProfiles and
    // SelectedTask is the task of aProfiles at the selected place (nullptr without a selection).
    static bool Execute(TIDETasks& aProfiles, const QString& aCaption,
                        const QString& aOkButtonCaption, const QString& aFocusedProfile,
                        TIDETask*& SelectedTask);

    TIDETasks* Tasks() const { return fTasks.get(); }
    // Copies the given collection into the editor's own.
    void SetTasks(const TIDETasks& Value);
    // The place of the selected task in the editor's collection; -1 without one.
    int SelectedProfileIndex() const;
    void SetInitiallySelected(const QString& aName) { fInitiallySelected = aName; }
    // Fills the executable list, the task list and the panel; done when first shown.
    void Prepare();
    // Writes the fields into the selected task.
    void StorePanel();

    QListWidget* ListBox1;
    QWidget* Panel1;
    QLineEdit* edtName;
    QComboBox* cbxExecutable;
    QLineEdit* edtModule;
    QToolButton* btnModule;
    QComboBox* cbxParameters;
    QLineEdit* edtWorkingDir;
    QToolButton* btnWorkingDir;
    QCheckBox* chkDebug;
    QCheckBox* chkExecute;
    QAction* actSetDebug;
    QAction* actSetExecute;
    QAction* actNew;
    QAction* actDelete;
    QAction* actClone;
    QPushButton* btnNew;
    QPushButton* btnDelete;
    QPushButton* btnClone;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillList();
    void SelectRow(int aRow);
    void ListSelectionChanged();
    void FillPanel();
    void UpdateEnabling();
    void ExecutableChosen(int aIndex);
    void NewExecute();
    void CloneExecute();
    void DeleteExecute();
    void SetFlagExecute(QAction* aAction, int aFlag);
    void BrowseModule();
    void BrowseWorkingDir();

    std::unique_ptr<TIDETasks> fTasks;
    TIDETask* fSelected = nullptr;
    QString fInitiallySelected;
    QString fStartFolder;
    bool fPrepared = false;
    // The dialog itself is writing the fields or the list.
    bool fFilling = false;
};
