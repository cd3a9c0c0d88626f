/*
 * Edits the active project's ignore list and tasks in two tabs. Execute runs the whole cycle: the
 * first show fills the controls from the project, OK merely closes the dialog, and Execute then
 * writes the values back with ApplyToProject and announces the change. Keeping the write outside
 * the dialog's accept lets Execute first make sure that the project is still the active one.
 */
#include "Dialogs/dlgProjectOptions.h"

#include "Dialogs/uldgEditTasks.h"
#include "Platform/Exception.h"
#include "Services/uProject.h"
#include "Services/uSvcProjects.h"
#include "Services/uTasks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// The tasks page is the parent of the embedded editor, so tsTasks must stay declared before
// dlgEditTasks: members are initialized in the order of their declaration.
TdlgProjectOptions::TdlgProjectOptions(QWidget* parent)
    : QDialog(parent), PageControl1(new QTabWidget(this)), Memo1(new QPlainTextEdit),
      tsTasks(new QWidget), dlgEditTasks(new TdlgEditTasks(tsTasks)),
      OKButton(new QPushButton(QStringLiteral("&OK"), this)),
      CancelButton(new QPushButton(QStringLiteral("&Cancel"), this)),
      fProject(ProjectService ? ProjectService->ActiveProject() : nullptr)
{
    VELMOR_ASSERT(fProject != nullptr);
    setObjectName(QStringLiteral("dlgProjectOptions"));
    setWindowTitle(QStringLiteral("Project options"));
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    tsTasks->setObjectName(QStringLiteral("tsTasks"));
    OKButton->setObjectName(QStringLiteral("OKButton"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    OKButton->setDefault(true);
    // Embedded: the dialog's own buttons decide.
    dlgEditTasks->btnOk->hide();
    dlgEditTasks->btnCancel->hide();
    auto* tasksLayout = new QVBoxLayout(tsTasks);
    tasksLayout->setContentsMargins(0, 0, 0, 0);
    tasksLayout->addWidget(dlgEditTasks);
    PageControl1->addTab(Memo1, QStringLiteral("Ignored Files"));
    PageControl1->addTab(tsTasks, QStringLiteral("Project Tasks"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    resize(740, 460);
}

void TdlgProjectOptions::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog gets a show event each time it reappears, for instance after being hidden. Filling
    // the controls again would throw away the user's edits.
    if (fShown)
        return;
    fShown = true;
    Memo1->setPlainText(fProject->IgnoreList().join(u'\n'));
    dlgEditTasks->SetTasks(*fProject->ProjectTasks());
    Memo1->setFocus();
}

void TdlgProjectOptions::ApplyToProject()
{
    // The text "a", "b" and a final line break splits into "a", "b" and "", and is stored as two
    // lines. An empty memo splits into one empty string and so gives an empty list. Blank lines
    // further up are kept.
    QStringList lines = Memo1->toPlainText().split(u'\n');
    // A line break at the end makes no line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    fProject->IgnoreList() = lines;
    // Comes before the task list is read, so that whatever the editor stores here is part of the
    // copy given to the project.
    dlgEditTasks->StorePanel();
    fProject->ProjectTasks()->Assign(*dlgEditTasks->Tasks());
}

void TdlgProjectOptions::Execute()
{
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    // Checked before the dialog is built, because its constructor asserts that there is an active
    // project.
    if (!project)
        return;
    TdlgProjectOptions dialog(QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The project may have been closed while the dialog was open.
    if (!ProjectService || ProjectService->ActiveProject() != project)
        return;
    // Reached only when the active project is still the one the dialog was opened for. The check
    // compares pointers without following them, so it works even if the old project has been
    // destroyed.
    dialog.ApplyToProject();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Puts the cursor back on leaving the function, also when an observer of the event throws.
    struct TRestore
    {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    ProjectService->DoProjectEvent(project, peProjectOptionsChanged, nullptr);
}
