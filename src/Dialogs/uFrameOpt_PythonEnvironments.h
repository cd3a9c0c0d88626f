#pragma once
// The Python environments page of the options dialog ("/Python Environments"): edits a private
// copy of the environments and writes it back at OK, saving "environments.json" and telling the
// environment observers once.
#include "Dialogs/OptionClasses.h"
#include "Services/uSvcPythonEnvironments.h"

#include <QHash>
#include <QPointer>

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QToolButton;

class TFrameOpt_PythonEnvironments : public TOptionFrame
{
    Q_OBJECT

public:
    explicit TFrameOpt_PythonEnvironments(QWidget* aParent = nullptr);
    // Leaves the option-dialog state of the service also when neither OK nor Cancel came.
    ~TFrameOpt_PythonEnvironments() override;

    QString GetIDName() const override { return QStringLiteral("/Python Environments"); }
    void OnLoad() override;
    void OnOK() override;
    void DoCancel() override;
    // Refuses an interpreter command line typed or changed on the page whose program does not
    // exist, is a folder, or is not a Python interpreter.
    void Validate() override;

    TPythonEnvironmentCollection* Profiles() const { return fProfiles.get(); }
    TPythonEnvironment* SelectedEnvironment() const { return fSelected; }
    // The copy's environment that becomes current at OK.
    TPythonEnvironment* CurrentInCopy() const { return fCurrent; }

    QListWidget* ListBox1 = nullptr;
    QAction* actNew = nullptr;
    QAction* actDelete = nullptr;
    QAction* actAutoDetect = nullptr;
    QAction* actMakeCurrent = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* panel1 = nullptr;
    QLineEdit* editName = nullptr;
    QLineEdit* editExecutablePath = nullptr;
    QLineEdit* editPyShellPath = nullptr;
    QLineEdit* editPyShellPath2 = nullptr;
    QLineEdit* editPyShellPath3 = nullptr;
    QLineEdit* editHelpPath = nullptr;

protected:
    void BuildControls() override;

private:
    void FillEnvironmentList();
    void SelectionChanged();
    void StoreSelectedEnvironment();
    void UpdateSelectedEnvironment();
    void ShowSelectedEnvironment();
    void SelectRow(int aRow);
    void UpdateControls();
    void MarkCurrent();
    void Browse(QLineEdit* aEdit, const QString& aFilter);
    void CheckInterpreter(const TPythonEnvironment& aEnvironment);
    void LeaveOptionDialogState();

    std::unique_ptr<TPythonEnvironmentCollection> fProfiles;
    QPointer<TPythonEnvironment> fSelected;
    QPointer<TPythonEnvironment> fCurrent;
    QString fInitiallySelected;
    // The interpreter command line each environment of the copy came with; new ones have none.
    QHash<const TPythonEnvironment*, QString> fOriginalExecutables;
    // Programs already found to be Python interpreters.
    QHash<QString, bool> fCheckedPrograms;
    bool fUpdating = false;
    bool fInDialogState = false;
};
