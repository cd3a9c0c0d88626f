#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Every message box, task dialog, input box and file dialog of the program is one request to the
// current prompt responder. The program shows real dialogs (TDialogResponder, uPromptDialogs.h);
// tests install a TScriptedResponder (tests/support/uScriptedPrompts.h) that records each request
// and answers from a script. Prompts belong to the main thread.

// The answer of a modal dialog, with the values scripts see.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 12;
constexpr TModalResult mrNoToAll = 13;
constexpr TModalResult mrYesToAll = 14;

// The icon of a message prompt.
enum TMsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation,
    mtCustom
};

// The common buttons; MessageDlg lists them in this order whatever order they are given in.
enum TMsgDlgBtn
{
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll
};
using TMsgDlgButtons = QList<TMsgDlgBtn>;

TModalResult ModalResultOf(TMsgDlgBtn button);

enum TPromptKind
{
    pkMessage,
    pkInput,
    pkOpenFile,
    pkSaveFile,
    pkSelectFolder
};

// A button of a message prompt. Without a caption it is the common button of that result.
struct TPromptButton
{
    TModalResult Result = mrOk;
    QString Caption;

    bool operator==(const TPromptButton&) const = default;
};

// One prompt. Each kind reads only its own fields.
struct TPromptRequest
{
    TPromptKind Kind = pkMessage;
    // The window title (the input box's caption, the file dialog's title).
    QString Title;
    // The message, or the input box's prompt.
    QString Text;

    // Message: the icon, the buttons, the answer of Enter and the answer of Esc or the close box.
    // Prompt() fills what is left open: no buttons means OK; the default is the first button;
    // the escape answer is Cancel, else No, else Abort, else OK, else the last button.
    TMsgDlgType Icon = mtInformation;
    QList<TPromptButton> Buttons;
    TModalResult Default = mrNone;
    TModalResult Escape = mrNone;
    // Message: further text the user can unfold.
    QString Details;

    // Input: the initial text; open and save dialogs: the preselected file name.
    QString Value;
    // Input: choices offered in an editable combo box.
    QStringList Items;

    // File dialogs: the start folder, the filter in "Description|*.a;*.b|..." pairs (or Qt's own
    // form), the extension added to a name typed without one, several files at once (open), and
    // confirmation before an existing file is chosen (save).
    QString Folder;
    QString Filter;
    QString DefaultExt;
    bool MultiSelect = false;
    bool OverwritePrompt = true;
};

struct TPromptAnswer
{
    // Message: the result of the chosen button. Input and file dialogs: mrOk or mrCancel.
    TModalResult Result = mrCancel;
    // Input: the text entered.
    QString Text;
    // File dialogs: the chosen names (one folder for pkSelectFolder); empty when cancelled.
    QStringList Files;
};

// Shows prompts and answers them.
class IPromptResponder
{
public:
    virtual ~IPromptResponder() = default;
    // Called with a complete request (see Prompt()). A message answer is one of its buttons.
    virtual TPromptAnswer Respond(const TPromptRequest& request) = 0;
};

// The responder prompts go to; the real dialogs unless another one is installed.
IPromptResponder& PromptResponder();
// Installs a responder (borrowed, not owned; nullptr restores the real dialogs) and answers the
// one it replaces.
IPromptResponder* SetPromptResponder(IPromptResponder* responder);

// Installs a responder for the lifetime of the guard and then restores the previous one.
class TPromptResponderGuard
{
public:
    explicit TPromptResponderGuard(IPromptResponder& responder);
    ~TPromptResponderGuard();
    TPromptResponderGuard(const TPromptResponderGuard&) = delete;
    TPromptResponderGuard& operator=(const TPromptResponderGuard&) = delete;

private:
    IPromptResponder* fPrevious;
};

// Whether a message request has a button with this result.
bool OffersButton(const TPromptRequest& request, TModalResult result);

// Completes a message request (see TPromptRequest) and asks the current responder.
TPromptAnswer Prompt(TPromptRequest request);

// A message box with common buttons, titled after its icon ("Warning", "Error", "Information",
// "Confirm"). The default button is the first one unless given.
TModalResult MessageDlg(const QString& text, TMsgDlgType dlgType, const TMsgDlgButtons& buttons);
TModalResult MessageDlg(const QString& text, TMsgDlgType dlgType, const TMsgDlgButtons& buttons,
                        TMsgDlgBtn defaultButton);
// A message box with its own title and buttons (custom captions allowed).
TModalResult TaskDlg(const QString& title, const QString& text, TMsgDlgType icon,
                     const QList<TPromptButton>& buttons, TModalResult defaultResult,
                     TModalResult escapeResult);

// An input box: true with the entered text in value after OK; false and value unchanged after
// Cancel.
bool InputQuery(const QString& caption, const QString& prompt, QString& value);
// An input box that answers defaultValue when cancelled.
QString InputBox(const QString& caption, const QString& prompt, const QString& defaultValue);
