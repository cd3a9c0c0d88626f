/*
 * Checks what the prompt functions ask for and what they return, without showing a dialog.
 * MessageDlg, TaskDlg, InputQuery and the others turn their arguments into a request and hand it
 * to the installed responder. Here that responder is a script: a test queues its answers first,
 * makes the call, then examines the recorded requests. Answers are used up in the order they were
 * queued, and one left over or missing counts as a failure.
 */
#include "Platform/Exception.h"
#include "Platform/uPromptDialogs.h"
#include "Platform/uPrompts.h"
#include "support/TestPrompts.h"
#include "uScriptedPrompts.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// Builds buttons without captions of their own, the form in which MessageDlg passes its standard
// buttons.
QList<TPromptButton> Common(std::initializer_list<TModalResult> results)
{
    QList<TPromptButton> buttons;
    for (TModalResult r : results)
        buttons.append({r, QString()});
    return buttons;
}

} // namespace

// The buttons are given as Cancel, No, Yes but have to be asked as Yes, No, Cancel, so the
// caller's order has no effect. The text reaches the responder with its CR LF intact.
TEST(Prompts, MessageDlgAsksWithItsTitleIconAndButtonsInFixedOrder)
{
    TTestPrompts prompts;
    prompts.Answer(mrNo);
    EXPECT_EQ(MessageDlg("File exists.\r\nOverwrite?", mtConfirmation, {mbCancel, mbNo, mbYes}),
              mrNo);

    ASSERT_EQ(prompts.Requests().size(), 1);
    const TPromptRequest& request = prompts.Requests().first();
    EXPECT_EQ(request.Kind, pkMessage);
    EXPECT_EQ(request.Title, "Confirm");
    EXPECT_EQ(request.Text, "File exists.\r\nOverwrite?");
    EXPECT_EQ(request.Icon, mtConfirmation);
    EXPECT_EQ(request.Buttons, Common({mrYes, mrNo, mrCancel}));
    EXPECT_EQ(request.Default, mrYes);
    EXPECT_EQ(request.Escape, mrCancel);
}

TEST(Prompts, MessageDlgTitleFollowsTheIcon)
{
    const struct
    {
        TMsgDlgType type;
        const char* title;
    } cases[] = {{mtWarning, "Warning"},
                 {mtError, "Error"},
                 {mtInformation, "Information"},
                 {mtConfirmation, "Confirm"}};
    TTestPrompts prompts;
    for (const auto& c : cases) {
        prompts.Answer(mrOk);
        MessageDlg("text", c.type, {mbOK});
        EXPECT_EQ(prompts.Requests().last().Title, c.title);
    }
}

// Default and Escape are left unset in the request, so Prompt has to choose them. In these rows
// the default is the first button shown, and an empty list gets an OK button. For escape, Cancel
// is taken where present, No for Yes/No, Abort for Abort/Retry/Ignore, and NoToAll in the row that
// has it. Go/Everything has none of these and falls to its last button, mrAll.
TEST(Prompts, OpenDefaultAndEscapeAnswersAreFilledIn)
{
    const struct
    {
        QList<TPromptButton> buttons;
        QList<TPromptButton> shown;
        TModalResult defaultResult;
        TModalResult escapeResult;
    } cases[] = {
        {{}, Common({mrOk}), mrOk, mrOk},
        {Common({mrOk, mrCancel}), Common({mrOk, mrCancel}), mrOk, mrCancel},
        {Common({mrYes, mrNo}), Common({mrYes, mrNo}), mrYes, mrNo},
        {Common({mrAbort, mrRetry, mrIgnore}), Common({mrAbort, mrRetry, mrIgnore}), mrAbort,
         mrAbort},
        {Common({mrYes, mrYesToAll, mrNoToAll}), Common({mrYes, mrYesToAll, mrNoToAll}), mrYes,
         mrNoToAll},
        {{{mrYes, "Go"}, {mrAll, "Everything"}},
         {{mrYes, "Go"}, {mrAll, "Everything"}},
         mrYes,
         mrAll},
    };
    TTestPrompts prompts;
    for (const auto& c : cases) {
        prompts.AnswerCancel();
        TPromptRequest request;
        request.Buttons = c.buttons;
        // AnswerCancel answers with the prompt's escape result, which need not be mrCancel: for
        // Yes/No it is mrNo.
        EXPECT_EQ(Prompt(request).Result, c.escapeResult);
        const TPromptRequest& asked = prompts.Requests().last();
        EXPECT_EQ(asked.Buttons, c.shown);
        EXPECT_EQ(asked.Default, c.defaultResult);
        EXPECT_EQ(asked.Escape, c.escapeResult);
    }
}

// The given default goes into the request but doesn't influence the scripted answer, so mrYes
// still comes back.
TEST(Prompts, MessageDlgTakesTheGivenDefaultButton)
{
    TTestPrompts prompts;
    prompts.Answer(mrYes);
    EXPECT_EQ(MessageDlg("Proceed?", mtWarning, {mbYes, mbNo}, mbNo), mrYes);
    EXPECT_EQ(prompts.Requests().first().Default, mrNo);
}

TEST(Prompts, TaskDlgKeepsCustomCaptionsAndAnswersEscapeWhenClosed)
{
    TTestPrompts prompts;
    const QList<TPromptButton> buttons = {{mrYes, "Save"}, {mrNo, "Don't Save"}, {mrCancel, ""}};
    prompts.Answer(mrNo);
    EXPECT_EQ(TaskDlg("Confirm Save", "Save changes to \"a.py\"?", mtConfirmation, buttons, mrYes,
                      mrCancel),
              mrNo);
    prompts.AnswerCancel();
    EXPECT_EQ(TaskDlg("Confirm Save", "Save changes to \"a.py\"?", mtConfirmation, buttons, mrYes,
                      mrCancel),
              mrCancel);
    // This prompt has no mrCancel button. Its escape result is mrNo, merely captioned Cancel, so
    // closing it has to give mrNo.
    prompts.AnswerCancel();
    EXPECT_EQ(TaskDlg("Confirm", "Delete?", mtWarning, {{mrYes, "Yes, Delete!"}, {mrNo, "Cancel"}},
                      mrYes, mrNo),
              mrNo);

    const TPromptRequest& save = prompts.Requests().first();
    EXPECT_EQ(save.Buttons, buttons);
    EXPECT_EQ(save.Default, mrYes);
    EXPECT_EQ(save.Escape, mrCancel);
}

// The first call names an escape result and the second a default that has no button. Both have to
// throw before the responder is reached, which is why no request is recorded and no answer is
// queued.
TEST(Prompts, DefaultOrEscapeWithoutItsButtonIsRefused)
{
    TTestPrompts prompts;
    EXPECT_THROW(TaskDlg("t", "x", mtWarning, {{mrYes, "Go"}}, mrYes, mrCancel), EAssertionFailed);
    EXPECT_THROW(TaskDlg("t", "x", mtWarning, {{mrYes, "Go"}}, mrOk, mrYes), EAssertionFailed);
    EXPECT_TRUE(prompts.Requests().isEmpty());
}

TEST(Prompts, InputQueryChangesTheValueOnlyOnOk)
{
    TTestPrompts prompts;
    QString value = "old.py";
    prompts.AnswerText("new.py");
    EXPECT_TRUE(InputQuery("Rename file...", "Enter new filename", value));
    EXPECT_EQ(value, "new.py");

    prompts.AnswerCancel();
    EXPECT_FALSE(InputQuery("Rename file...", "Enter new filename", value));
    EXPECT_EQ(value, "new.py");

    // The recorded request still holds old.py although value has changed since, so it keeps the
    // text as it was when asked.
    const TPromptRequest& request = prompts.Requests().first();
    EXPECT_EQ(request.Kind, pkInput);
    EXPECT_EQ(request.Title, "Rename file...");
    EXPECT_EQ(request.Text, "Enter new filename");
    EXPECT_EQ(request.Value, "old.py");
}

// A cancelled box gives back the default, but accepted text is returned as it is, even when it
// differs from the default.
TEST(Prompts, InputBoxAnswersTheDefaultWhenCancelled)
{
    TTestPrompts prompts;
    prompts.AnswerCancel();
    EXPECT_EQ(InputBox("Enter name", "Clone scheme as:", "keep"), "keep");
    prompts.AnswerText("");
    EXPECT_EQ(InputBox("Enter name", "Clone scheme as:", "keep"), "");
}

TEST(Prompts, FileDialogsAnswerTheScriptedNames)
{
    TTestPrompts prompts;
    TPromptRequest request;
    request.Kind = pkOpenFile;
    request.Title = "Open";
    request.MultiSelect = true;
    prompts.AnswerFiles({"/p/a.py", "/p/b.py"});
    const TPromptAnswer chosen = Prompt(request);
    EXPECT_EQ(chosen.Result, mrOk);
    EXPECT_EQ(chosen.Files, QStringList({"/p/a.py", "/p/b.py"}));

    prompts.AnswerCancel();
    const TPromptAnswer cancelled = Prompt(request);
    EXPECT_EQ(cancelled.Result, mrCancel);
    EXPECT_TRUE(cancelled.Files.isEmpty());
}

// Uses the bare responder, because TTestPrompts would turn these failures into failures of this
// test. A prompt that can't be answered behaves as if cancelled, so Yes/No gives mrNo and
// InputQuery gives false. An unsuitable answer is used up all the same: the text answer is gone by
// the third call, which fails on mrOk instead, and nothing is pending at the end.
TEST(Prompts, ScriptedResponderRecordsPromptsItCannotAnswer)
{
    TScriptedResponder responder;
    QStringList reported;
    responder.OnFailure = [&](const QString& failure) { reported.append(failure); };
    TPromptResponderGuard guard(responder);

    // Used-up script, an answer for another kind of prompt, a button the prompt does not offer.
    EXPECT_EQ(MessageDlg("Lost work?", mtWarning, {mbYes, mbNo}), mrNo);
    responder.AnswerText("text");
    EXPECT_EQ(MessageDlg("Lost work?", mtWarning, {mbYes, mbNo}), mrNo);
    responder.Answer(mrOk);
    EXPECT_EQ(MessageDlg("Lost work?", mtWarning, {mbYes, mbNo}), mrNo);
    responder.Answer(mrYes);
    QString value = "v";
    EXPECT_FALSE(InputQuery("Edit watch", "Enter an expression:", value));

    EXPECT_EQ(responder.Requests().size(), 4);
    ASSERT_EQ(responder.Failures().size(), 4);
    EXPECT_EQ(reported, responder.Failures());
    EXPECT_TRUE(responder.Failures().first().contains("no answer left"));
    EXPECT_TRUE(
        responder.Failures().first().contains("message \"Warning\": \"Lost work?\" [Yes, No]"))
        << qPrintable(responder.Failures().first());
    EXPECT_TRUE(responder.Failures().at(2).contains("not offered"));
    EXPECT_TRUE(responder.Failures().at(3).contains("input box \"Edit watch\""));
    EXPECT_EQ(responder.PendingAnswers(), 0);
}

TEST(Prompts, TestPromptsFailTheTestOnUnscriptedPromptsAndUnusedAnswers)
{
    EXPECT_NONFATAL_FAILURE(
        {
            TTestPrompts prompts;
            MessageDlg("Unexpected", mtError, {mbOK});
        },
        "no answer left for message \"Error\": \"Unexpected\" [OK]");
    // The leftover answer is reported when prompts is destroyed, so the inner block is needed to
    // make that happen while the macro is still collecting failures.
    EXPECT_NONFATAL_FAILURE(
        {
            TTestPrompts prompts;
            prompts.Answer(mrOk);
        },
        "never asked for");
}

// Guards nest: the inner one puts back the outer responder, not the default one. The responders
// are declared outside the blocks so that they outlive the guards that install them.
TEST(Prompts, GuardsRestoreTheResponderTheyReplaced)
{
    TScriptedResponder outer;
    TScriptedResponder inner;
    {
        TPromptResponderGuard outerGuard(outer);
        {
            TPromptResponderGuard innerGuard(inner);
            EXPECT_EQ(&PromptResponder(), &inner);
        }
        EXPECT_EQ(&PromptResponder(), &outer);
    }
    // Installing null selects the default responder. The previous one is kept and put back so that
    // this test leaves no change behind for later ones.
    IPromptResponder* previous = SetPromptResponder(nullptr);
    EXPECT_EQ(&PromptResponder(), &DefaultPromptResponder());
    SetPromptResponder(previous);
}
