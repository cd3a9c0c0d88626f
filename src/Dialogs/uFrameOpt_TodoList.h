#pragma once
// The to-do tokens page of the options dialog ("/To-do List"): the words that introduce a to-do
// comment. The list is the page's copy; OK gives it to the to-do service.
#include "Dialogs/OptionClasses.h"

#include <functional>

class QListWidget;
class QPushButton;
class TdlgEditTodoToken;

class EInvalidToken : public Exception
{
public:
    using Exception::Exception;
};

class TFrameOpt_TodoList : public TOptionFrame
{
    Q_OBJECT

public:
    explicit TFrameOpt_TodoList(QWidget* aParent = nullptr);

    QString GetIDName() const override { return QStringLiteral("/To-do List"); }
    void OnLoad() override;
    void OnOK() override;
    void DoCancel() override {}
    void Validate() override {}

    // Raises EInvalidToken: blank, already in the list (ignoring case), more than one word.
    void CheckToken(const QString& aToken) const;
    QStringList Tokens() const;

    QListWidget* lbTokens = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;

    // Shows the token dialog; tests answer it here instead of the user.
    static std::function<int(TdlgEditTodoToken&)>& ExecuteTokenDialog();

protected:
    void BuildControls() override;

private:
    void AddToken();
    void EditToken();
    // The dialog's text, trimmed and upper-cased, or an empty string when it was cancelled.
    bool AskToken(const QString& aCaption, QString& aToken);
    void UpdateButtons();
};
