/*
 * Answers prompts from a queue that a test fills beforehand. The Answer methods append to it and
 * Respond takes one entry per prompt from the front, so answers must be scripted in the order the
 * prompts appear. A prompt that finds no fitting answer goes through Fail, which records a
 * message, calls OnFailure if set and still returns a dismissal, so the calling code carries on.
 */
#include "uScriptedPrompts.h"

namespace {

const char* KindName(TPromptKind kind)
{
    switch (kind) {
    case pkMessage:
        return "message";
    case pkInput:
        return "input box";
    case pkOpenFile:
        return "open dialog";
    case pkSaveFile:
        return "save dialog";
    case pkSelectFolder:
        return "folder dialog";
    }
    return "prompt";
}

QString ButtonName(const TPromptButton& button)
{
    // A button's own caption wins over the standard name for its result.
    if (!button.Caption.isEmpty())
        return button.Caption;
    switch (button.Result) {
    case mrOk:
        return QStringLiteral("OK");
    case mrCancel:
        return QStringLiteral("Cancel");
    case mrAbort:
        return QStringLiteral("Abort");
    case mrRetry:
        return QStringLiteral("Retry");
    case mrIgnore:
        return QStringLiteral("Ignore");
    case mrYes:
        return QStringLiteral("Yes");
    case mrNo:
        return QStringLiteral("No");
    case mrAll:
        return QStringLiteral("All");
    case mrNoToAll:
        return QStringLiteral("No to All");
    case mrYesToAll:
        return QStringLiteral("Yes to All");
    default:
        return QStringLiteral("result %1").arg(button.Result);
    }
}

} // namespace

void TScriptedResponder::Answer(TModalResult button)
{
    fAnswers.enqueue({skButton, button, {}, {}});
}

void TScriptedResponder::AnswerText(const QString& text)
{
    // Respond copies the button into the result, so mrOk makes the text count as accepted.
    fAnswers.enqueue({skText, mrOk, text, {}});
}

void TScriptedResponder::AnswerFiles(const QStringList& files)
{
    fAnswers.enqueue({skFiles, mrOk, {}, files});
}

void TScriptedResponder::AnswerCancel()
{
    // Fits a prompt of any kind, because Respond handles it before comparing kinds.
    fAnswers.enqueue({skCancel, mrCancel, {}, {}});
}

void TScriptedResponder::Clear()
{
    fAnswers.clear();
    fRequests.clear();
    fFailures.clear();
}

TPromptAnswer TScriptedResponder::Respond(const TPromptRequest& request)
{
    // Recorded before any check, so prompts that fail are listed too.
    fRequests.append(request);
    if (fAnswers.isEmpty())
        return Fail(request, QStringLiteral("no answer left for"));
    // The answer is used up even if it does not fit: a text answer met by a message is gone, and
    // the next prompt gets the one after it.
    const TScriptedAnswer next = fAnswers.dequeue();

    TPromptAnswer answer;
    if (next.Kind == skCancel) {
        // A message is dismissed with its own Escape result, which need not be mrCancel; the other
        // kinds return mrCancel.
        answer.Result = request.Kind == pkMessage ? request.Escape : mrCancel;
        return answer;
    }
    // Open, save and folder prompts all take a files answer.
    const bool fits = request.Kind == pkMessage ? next.Kind == skButton
                      : request.Kind == pkInput ? next.Kind == skText
                                                : next.Kind == skFiles;
    if (!fits)
        return Fail(request, QStringLiteral("the next answer is for another kind of prompt than"));
    if (request.Kind == pkMessage && !OffersButton(request, next.Button))
        return Fail(
            request,
            QStringLiteral("the scripted button (result %1) is not offered by").arg(next.Button));
    answer.Result = next.Button;
    answer.Text = next.Text;
    answer.Files = next.Files;
    return answer;
}

TPromptAnswer TScriptedResponder::Fail(const TPromptRequest& request, const QString& reason)
{
    const QString failure = reason + u' ' + DescribePrompt(request);
    fFailures.append(failure);
    if (OnFailure)
        OnFailure(failure);
    TPromptAnswer answer;
    answer.Result = request.Kind == pkMessage ? request.Escape : mrCancel;
    return answer;
}

// Gives, for example, message "Save": "Keep changes?" [Yes, No]; only messages list their buttons.
QString DescribePrompt(const TPromptRequest& request)
{
    // Passing the three strings in one arg call keeps a "%1" inside a title or text from being
    // replaced.
    QString result = QStringLiteral("%1 \"%2\": \"%3\"")
                         .arg(QLatin1String(KindName(request.Kind)), request.Title, request.Text);
    if (request.Kind == pkMessage) {
        QStringList buttons;
        for (const TPromptButton& button : request.Buttons)
            buttons.append(ButtonName(button));
        result += QStringLiteral(" [%1]").arg(buttons.join(QLatin1String(", ")));
    }
    return result;
}
