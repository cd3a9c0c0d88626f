/*
 * Turns message box, task box and input box calls into a TPromptRequest and hands it to the
 * current responder. The convenience functions only fill in a request; they all go through
 * Prompt(), which checks the thread, completes message requests and calls Respond(). The current
 * responder is one process-wide pointer, where null stands for the real dialogs; a guard swaps it
 * and later puts the old one back.
 */
#include "Platform/uPrompts.h"

#include "Platform/Exception.h"
#include "Platform/uPromptDialogs.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

IPromptResponder* gResponder = nullptr;

TModalResult EscapeResultFor(const TPromptRequest& request)
{
    // The first result that has a button wins: Yes and No give mrNo, while Retry and Ignore match
    // nothing here and fall through to the last button, mrIgnore.
    for (TModalResult result : {mrCancel, mrNo, mrAbort, mrOk}) {
        if (OffersButton(request, result))
            return result;
    }
    return request.Buttons.last().Result;
}

void CompleteMessageRequest(TPromptRequest& request)
{
    // This step comes first because first() below and last() in EscapeResultFor need a non-empty
    // list.
    if (request.Buttons.isEmpty())
        request.Buttons.append({mrOk, QString()});
    if (request.Default == mrNone)
        request.Default = request.Buttons.first().Result;
    if (request.Escape == mrNone)
        request.Escape = EscapeResultFor(request);
    // Enter and Esc must each press a button the user can see.
    VELMOR_ASSERT(OffersButton(request, request.Default));
    VELMOR_ASSERT(OffersButton(request, request.Escape));
}

QString DlgTypeTitle(TMsgDlgType dlgType)
{
    switch (dlgType) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    case mtCustom:
        break;
    }
    return QCoreApplication::applicationName();
}

TPromptRequest MessageDlgRequest(const QString& text, TMsgDlgType dlgType,
                                 const TMsgDlgButtons& buttons)
{
    TPromptRequest request;
    request.Title = DlgTypeTitle(dlgType);
    request.Text = text;
    request.Icon = dlgType;
    // Walking the enum instead of the list fixes the order and drops duplicates: {mbNo, mbYes,
    // mbNo} gives Yes, No. A button added outside this range would be left out.
    for (int b = mbYes; b <= mbYesToAll; ++b) {
        if (buttons.contains(TMsgDlgBtn(b)))
            request.Buttons.append({ModalResultOf(TMsgDlgBtn(b)), QString()});
    }
    return request;
}

TPromptAnswer AskInput(const QString& caption, const QString& prompt, const QString& value)
{
    TPromptRequest request;
    request.Kind = pkInput;
    request.Title = caption;
    request.Text = prompt;
    request.Value = value;
    return Prompt(request);
}

} // namespace

bool OffersButton(const TPromptRequest& request, TModalResult result)
{
    return std::any_of(request.Buttons.begin(), request.Buttons.end(),
                       [result](const TPromptButton& b) { return b.Result == result; });
}

TModalResult ModalResultOf(TMsgDlgBtn button)
{
    // Indexed by the enum value, so the order must match TMsgDlgBtn; the results have a gap, as
    // mbAll is 7 but gives mrAll, 12.
    static constexpr TModalResult results[] = {mrYes,   mrNo,     mrOk,  mrCancel,  mrAbort,
                                               mrRetry, mrIgnore, mrAll, mrNoToAll, mrYesToAll};
    return results[button];
}

IPromptResponder& PromptResponder()
{
    return gResponder ? *gResponder : DefaultPromptResponder();
}

IPromptResponder* SetPromptResponder(IPromptResponder* responder)
{
    // The result may be null, meaning the real dialogs were in use; passing it back restores them.
    return std::exchange(gResponder, responder);
}

TPromptResponderGuard::TPromptResponderGuard(IPromptResponder& responder)
    : fPrevious(SetPromptResponder(&responder))
{}

TPromptResponderGuard::~TPromptResponderGuard()
{
    SetPromptResponder(fPrevious);
}

// Taken by value, so that filling in the defaults leaves the caller's request untouched.
TPromptAnswer Prompt(TPromptRequest request)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        VELMOR_ASSERT(QThread::currentThread() == app->thread());
    if (request.Kind == pkMessage)
        CompleteMessageRequest(request);
    return PromptResponder().Respond(request);
}

TModalResult MessageDlg(const QString& text, TMsgDlgType dlgType, const TMsgDlgButtons& buttons)
{
    return Prompt(MessageDlgRequest(text, dlgType, buttons)).Result;
}

TModalResult MessageDlg(const QString& text, TMsgDlgType dlgType, const TMsgDlgButtons& buttons,
                        TMsgDlgBtn defaultButton)
{
    TPromptRequest request = MessageDlgRequest(text, dlgType, buttons);
    // Set before Prompt(), which would otherwise choose the first button. It must be one of the
    // given buttons, as CompleteMessageRequest asserts.
    request.Default = ModalResultOf(defaultButton);
    return Prompt(request).Result;
}

TModalResult TaskDlg(const QString& title, const QString& text, TMsgDlgType icon,
                     const QList<TPromptButton>& buttons, TModalResult defaultResult,
                     TModalResult escapeResult)
{
    TPromptRequest request;
    request.Title = title;
    request.Text = text;
    request.Icon = icon;
    request.Buttons = buttons;
    // mrNone for this or the escape result leaves the choice to Prompt().
    request.Default = defaultResult;
    request.Escape = escapeResult;
    return Prompt(request).Result;
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    const TPromptAnswer answer = AskInput(caption, prompt, value);
    if (answer.Result != mrOk)
        return false;
    value = answer.Text;
    return true;
}

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultValue)
{
    const TPromptAnswer answer = AskInput(caption, prompt, defaultValue);
    return answer.Result == mrOk ? answer.Text : defaultValue;
}
