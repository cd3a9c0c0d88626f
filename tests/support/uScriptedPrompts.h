#pragma once

#include "Platform/uPrompts.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// A responder that shows nothing: it records every prompt and answers from a script, for tests
// and self-checks. A prompt it has no fitting answer for (the script is used up, or the next
// answer is for another kind of prompt or names a button the prompt lacks) is a failure: it is
// recorded, reported to OnFailure, and answered as if the user had pressed Esc.
class TScriptedResponder : public IPromptResponder
{
public:
    // The answers to the next prompts, in order.
    // A message prompt: the button with this result.
    void Answer(TModalResult button);
    // An input box: OK with this text.
    void AnswerText(const QString& text);
    // A file dialog: these names (one folder for a folder dialog).
    void AnswerFiles(const QStringList& files);
    // Any prompt: Esc (a message prompt's escape answer; Cancel for the others).
    void AnswerCancel();

    // Every prompt so far, as the responder received it.
    const QList<TPromptRequest>& Requests() const { return fRequests; }
    // One line per failure, naming the prompt.
    const QStringList& Failures() const { return fFailures; }
    qsizetype PendingAnswers() const { return fAnswers.size(); }
    // Forgets the requests, failures and answers left.
    void Clear();

    // Called with each failure as it happens.
    std::function<void(const QString& failure)> OnFailure;

    TPromptAnswer Respond(const TPromptRequest& request) override;

private:
    enum TScriptedKind
    {
        skButton,
        skText,
        skFiles,
        skCancel
    };
    struct TScriptedAnswer
    {
        TScriptedKind Kind;
        TModalResult Button = mrNone;
        QString Text;
        QStringList Files;
    };

    TPromptAnswer Fail(const TPromptRequest& request, const QString& reason);

    QQueue<TScriptedAnswer> fAnswers;
    QList<TPromptRequest> fRequests;
    QStringList fFailures;
};

// A one-line description of a prompt for failure messages: kind, title, text and buttons.
QString DescribePrompt(const TPromptRequest& request);
