#pragma once
// The interactive console control of the Python shells: prompts, a guard that keeps them, and
// Enter handing the command on the caret line to the shell.
#include "Editor/CoreEditorAdapter.h"

#include <QString>
#include <QStringList>

class QTimer;

#include <functional>

// Called with the command on the caret line; sets aNeedMoreLines when the command goes on.
using TOnAcceptInputFunc = std::function<void(const QString& aCommand, bool& aNeedMoreLines)>;

class TceCustomShell : public TceBaseCoreEditorControl
{
    Q_OBJECT
    Q_PROPERTY(QString Prompt1 READ Prompt1 WRITE SetPrompt1)
    Q_PROPERTY(QString Prompt2 READ Prompt2 WRITE SetPrompt2)

public:
    explicit TceCustomShell(QWidget* aOwner = nullptr);

    QString Prompt1() const { return fps1; }
    void SetPrompt1(const QString& Value);
    QString Prompt2() const { return fps2; }
    void SetPrompt2(const QString& Value);

    // The caret line without its leading prompt.
    virtual QString GetCurrentCommand();
    virtual void AcceptInput(const QString& aCommand, bool& aNeedMoreLines);
    virtual void RunCommand(const QString& aCommand);
    // Fills the completion list that Ctrl+Space shows.
    virtual void RequestCompletionList(QStringList& aList);
    // Breaks a non-empty caret line at the caret, then writes the first prompt.
    Q_INVOKABLE virtual void NewPrompt();

    using TSyntMemo::ExecCommand;
    void ExecCommand(int Command, void* Data) override;

    // Writes the lines after the last line of the text, the caret ending after them; the caller
    // writes the next prompt. Long output goes in slices, the window staying responsive between
    // them; the oldest lines beyond MaxLines are dropped, and a line longer than MaxLineLength
    // is cut with a note of what it lost.
    Q_INVOKABLE void InsertOutput(const QString& S);
    void InsertOutput(const QStringList& output);
    // Output of the running command as it comes: the first call after a prompt starts a new
    // line after the text, the next ones go on where the last one ended (a piece may end inside
    // a line). It shows from the next turn of the event loop on, a slice a turn; NewPrompt
    // writes what still waits and ends the output.
    void WriteOutput(const QString& S);

    TOnAcceptInputFunc OnAcceptInput;
    // -1 until the first prompt has been written.
    int Tag = -1;

    // While a command runs the console takes no typing; Ctrl+C without a selection calls
    // OnInterrupt instead of copying.
    bool Busy = false;
    std::function<void()> OnInterrupt;

    // For the owner that goes while the console hands a line on (an interpreter is waited for):
    // the console leaves its parent at once and deletes itself once the hand-over returned.
    // Otherwise it does nothing; the parent deletes the console as usual.
    void DisposeWhenIdle();

    // The commands entered, oldest first; Up and Down on the last line walk them.
    const QStringList& History() const { return fHistory; }
    static constexpr int MaxHistory = 500;
    int MaxLines = 100000;
    int MaxLineLength = 20000;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Whether an editing command would change a prompt.
    bool PromptGuardRefuses(int Command) const;
    void ShowCompletionList();
    // Replaces the command on the last line by the history entry aStep away; false when the
    // caret is not on the last line.
    bool WalkHistory(int aStep);
    void AppendOutputSlice(QStringView aSlice);
    // Drops the oldest lines beyond MaxLines; with aSlack, only once they are well beyond it.
    void DropOldLines(bool aSlack);
    // Writes the note of a line cut short that is still open.
    void EndOutput();
    // Output lines are shown as they are: only prompt lines are lexed.
    void LexPromptLinesOnly();
    // Writes what waits to be shown: a slice, or all of it (in slices, events served between).
    void FlushPending(bool aAll);
    // Drops what waits beyond the last MaxLines lines, and everything shown before it.
    void DropPendingHead();
    // Output not shown yet, and its line breaks.
    QString fPending;
    qsizetype fPendingLines = 0;
    QTimer* fFlushTimer = nullptr;
    // The output of the running command has started.
    bool fOutputOpen = false;
    // The output written so far ended in a CR.
    bool fAfterCR = false;
    QByteArray fPrompt1Bytes;
    QByteArray fPrompt2Bytes;

    // Characters of the line being written that were cut off so far.
    qsizetype fCut = 0;
    void EndCutLine(QString& aText);
    int fAccepting = 0;
    bool fDisposeWhenDone = false;
    QStringList fHistory;
    // fHistory.size() while no entry is shown; the line typed before walking is kept.
    qsizetype fHistoryIndex = 0;
    QString fTypedBeforeWalk;

    QString fps2;
    QString fps1;
};
