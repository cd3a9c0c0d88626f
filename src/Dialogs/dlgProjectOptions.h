#pragma once
// The active project's options: the ignore list and, through an embedded task editor, the run
// tasks.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TdlgEditTasks;
class TIDEProject;

class TdlgProjectOptions : public QDialog
{
    Q_OBJECT

public:
    // There must be an active project.
    explicit TdlgProjectOptions(QWidget* parent = nullptr);

    // Shows the options of the active project modally; on OK the project takes them and its
    // observers hear of it. The project is not saved here.
    static void Execute();

    QTabWidget* PageControl1;
    QPlainTextEdit* Memo1;
    QWidget* tsTasks;
    TdlgEditTasks* dlgEditTasks;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // Writes the fields into the project.
    void ApplyToProject();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TIDEProject* fProject;
    bool fShown = false;
};
