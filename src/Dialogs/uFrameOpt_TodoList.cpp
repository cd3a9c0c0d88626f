/*
 * Edits a working list of to-do tokens that lives in the list widget alone. OnLoad replaces its
 * rows with the service's tokens, the buttons change only the rows, and OnOK reads them back
 * through Tokens and passes on the whole list. Adding and editing share one path: AskToken runs
 * the dialog, CheckToken throws on a bad word, and the caller shows the message and leaves the
 * rows as they were. OnLoad uses the widgets without a null check, so BuildControls has to run
 * first.
 */
#include "Dialogs/uFrameOpt_TodoList.h"

#include "Dialogs/uDlgEditTodoToken.h"
#include "Platform/uGuardedSlot.h"
#include "Platform/uPrompts.h"
#include "Services/uSvcTodoList.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

std::function<int(TdlgEditTodoToken&)>& TFrameOpt_TodoList::ExecuteTokenDialog()
{
    // Returned by reference, so assigning to the result replaces the function for every later
    // token dialog.
    static std::function<int(TdlgEditTodoToken&)> execute = [](TdlgEditTodoToken& aDialog) {
        return aDialog.exec();
    };
    return execute;
}

TFrameOpt_TodoList::TFrameOpt_TodoList(QWidget* aParent) : TOptionFrame(aParent)
{
    setObjectName(QStringLiteral("TFrameOpt_TodoList"));
}

void TFrameOpt_TodoList::BuildControls()
{
    lbTokens = new QListWidget(this);
    lbTokens->setObjectName(QStringLiteral("lbTokens"));
    auto* label = new QLabel(QStringLiteral("To-do tokens recognized:"), this);
    label->setBuddy(lbTokens);
    btnAdd = new QPushButton(QStringLiteral("Add"), this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnEdit = new QPushButton(QStringLiteral("Edit"), this);
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnDelete = new QPushButton(QStringLiteral("Delete"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 0, 0);
    // The list spans rows 1 to 4 while the buttons fill rows 1 to 3; stretching row 4 keeps the
    // buttons together at the top.
    layout->addWidget(lbTokens, 1, 0, 4, 1);
    layout->addWidget(btnAdd, 1, 1);
    layout->addWidget(btnEdit, 2, 1);
    layout->addWidget(btnDelete, 3, 1);
    layout->setRowStretch(4, 1);
    layout->setColumnStretch(0, 1);

    connect(btnAdd, &QPushButton::clicked, this,
            GuardedSlot("adding a token", [this] { AddToken(); }));
    connect(btnEdit, &QPushButton::clicked, this,
            GuardedSlot("editing a token", [this] { EditToken(); }));
    connect(lbTokens, &QListWidget::itemDoubleClicked, this,
            GuardedSlot("editing a token", [this] { EditToken(); }));
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        // takeItem hands ownership to the caller, hence the delete. With no current row it returns
        // null, and deleting null does nothing.
        delete lbTokens->takeItem(lbTokens->currentRow());
        UpdateButtons();
    });
    connect(lbTokens, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
}

void TFrameOpt_TodoList::OnLoad()
{
    lbTokens->clear();
    if (TodoListService)
        lbTokens->addItems(TodoListService->RecognizedTokens);
    UpdateButtons();
}

void TFrameOpt_TodoList::UpdateButtons()
{
    // An item can be current without being selected, so both are tested before the buttons are
    // enabled.
    const bool selected =
        lbTokens->currentItem() != nullptr && lbTokens->currentItem()->isSelected();
    btnEdit->setEnabled(selected);
    btnDelete->setEnabled(selected);
}

QStringList TFrameOpt_TodoList::Tokens() const
{
    QStringList tokens;
    if (lbTokens)
        for (int i = 0; i < lbTokens->count(); ++i)
            tokens << lbTokens->item(i)->text();
    return tokens;
}

void TFrameOpt_TodoList::CheckToken(const QString& aToken) const
{
    const QString token = aToken.trimmed();
    if (token.isEmpty())
        throw EInvalidToken(QStringLiteral("Token can not be blank"));
    if (Tokens().contains(token, Qt::CaseInsensitive))
        throw EInvalidToken(QStringLiteral("This token already exists"));
    for (const QChar c : token)
        if (c.isSpace())
            throw EInvalidToken(QStringLiteral("Token must be one word"));
}

bool TFrameOpt_TodoList::AskToken(const QString& aCaption, QString& aToken)
{
    TdlgEditTodoToken dialog(this);
    dialog.setWindowTitle(aCaption);
    const bool ok = ExecuteTokenDialog()(dialog) == QDialog::Accepted;
    // The text is stored whatever the answer was, so callers must go by the return value.
    aToken = dialog.Edit1->text().trimmed().toUpper();
    return ok;
}

void TFrameOpt_TodoList::AddToken()
{
    QString token;
    const bool ok = AskToken(QStringLiteral("Add Token"), token);
    if (ok) {
        try {
            // Throws before the row is added, so a refused token leaves the list unchanged.
            CheckToken(token);
            lbTokens->addItem(token);
        } catch (const EInvalidToken& e) {
            MessageDlg(e.Message(), mtError, {mbOK});
        }
    }
    UpdateButtons();
}

void TFrameOpt_TodoList::EditToken()
{
    QListWidgetItem* item = lbTokens->currentItem();
    if (!item)
        return;
    QString token;
    const bool ok = AskToken(QStringLiteral("Edit Token"), token);
    if (ok) {
        try {
            CheckToken(token);
            item->setText(token);
        } catch (const EInvalidToken& e) {
            MessageDlg(e.Message(), mtError, {mbOK});
        }
    }
    UpdateButtons();
}

void TFrameOpt_TodoList::OnOK()
{
    // Without built controls Tokens would return an empty list and wipe the service's tokens,
    // hence the test of lbTokens.
    if (TodoListService && lbTokens)
        TodoListService->SetRecognizedTokens(Tokens());
}
