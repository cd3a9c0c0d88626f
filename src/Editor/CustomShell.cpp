#include "Editor/CustomShell.h"

#include "Editor/uCoreEditorDataModule.h"
#include "Platform/SyntEdit/SyntCommands.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QKeyEvent>
#include <QRegularExpression>

#include <algorithm>

namespace {

using SB = QsciScintillaBase;
namespace SC = SyntCommand;

// Editing keys the shell runs as numbered commands, so that the prompt guard sees them.
struct TShellKey
{
    int Key;
    Qt::KeyboardModifiers Modifiers;
    int Command;
};

const TShellKey kShellKeys[] = {
    {Qt::Key_C, Qt::ControlModifier, SC::Copy},
    {Qt::Key_Insert, Qt::ControlModifier, SC::Copy},
    {Qt::Key_X, Qt::ControlModifier, SC::Cut},
    {Qt::Key_Delete, Qt::ShiftModifier, SC::Cut},
    {Qt::Key_V, Qt::ControlModifier, SC::Paste},
    {Qt::Key_Insert, Qt::ShiftModifier, SC::Paste},
    {Qt::Key_Z, Qt::ControlModifier, SC::Undo},
    {Qt::Key_Y, Qt::ControlModifier, SC::Redo},
    {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, SC::Redo},
    {Qt::Key_A, Qt::ControlModifier, SC::SelectAll},
    {Qt::Key_Backspace, Qt::ShiftModifier, SC::DeleteLastChar},
    {Qt::Key_Backspace, Qt::ControlModifier, SC::DeleteLastWord},
    {Qt::Key_Delete, Qt::ControlModifier, SC::DeleteWord},
    {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, SC::DeleteBOL},
    {Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier, SC::DeleteEOL},
    {Qt::Key_Space, Qt::ControlModifier, SC::AutoCompletion},
};

// QScintilla's own bindings that change the text; they would pass the guard.
const QsciCommand::Command kEditingBindings[] = {
    QsciCommand::Delete,
    QsciCommand::DeleteBack,
    QsciCommand::DeleteBackNotLine,
    QsciCommand::DeleteWordLeft,
    QsciCommand::DeleteWordRight,
    QsciCommand::DeleteWordRightEnd,
    QsciCommand::DeleteLineLeft,
    QsciCommand::DeleteLineRight,
    QsciCommand::LineDelete,
    QsciCommand::LineCut,
    QsciCommand::LineTranspose,
    QsciCommand::LineDuplicate,
    QsciCommand::SelectionCut,
    QsciCommand::SelectionDuplicate,
    QsciCommand::SelectionLowerCase,
    QsciCommand::SelectionUpperCase,
    QsciCommand::Paste,
    QsciCommand::Undo,
    QsciCommand::Redo,
    QsciCommand::Newline,
    QsciCommand::Formfeed,
    QsciCommand::Tab,
    QsciCommand::Backtab,
};

bool IsEditingCommand(int Command)
{
    return (Command >= SC::DeleteLastChar && Command <= 368) || Command == SC::Cut ||
           Command == SC::Paste;
}

} // namespace

TceCustomShell::TceCustomShell(QWidget* aOwner)
    : TceBaseCoreEditorControl(aOwner), fps2(QStringLiteral("... ")), fps1(QStringLiteral(">>> "))
{
    if (CoreEditorDataModule)
        SetSyntaxAnalyzer(*this, CoreEditorDataModule->PythonShellLexer.get());
    setFolding(NoFoldStyle);
    // An indented new line would put blanks before "... ", and the command would keep them.
    setAutoIndent(false);
    for (QsciCommand* command : standardCommands()->commands()) {
        if (std::find(std::begin(kEditingBindings), std::end(kEditingBindings),
                      command->command()) != std::end(kEditingBindings)) {
            command->setKey(0);
            command->setAlternateKey(0);
        }
    }
}

QString TceCustomShell::GetCurrentCommand()
{
    QString line = LineText(CaretY());
    if (line.startsWith(fps1))
        line.remove(0, fps1.size());
    if (line.startsWith(fps2))
        line.remove(0, fps2.size());
    return line;
}

void TceCustomShell::AcceptInput(const QString& aCommand, bool& aNeedMoreLines)
{
    if (OnAcceptInput)
        OnAcceptInput(aCommand, aNeedMoreLines);
}

void TceCustomShell::RunCommand(const QString&) {}

void TceCustomShell::RequestCompletionList(QStringList&) {}

void TceCustomShell::NewPrompt()
{
    if (LineLength(CaretY()) > 0)
        TceBaseCoreEditorControl::ExecCommand(SC::LineBreak, nullptr);
    InsertText(fps1);
}

bool TceCustomShell::PromptGuardRefuses(int Command) const
{
    if (!IsEditingCommand(Command))
        return false;
    const auto p = static_cast<int>(fps1.size());
    // Deleting a whole line, or up to its start, always takes the prompt with it.
    if (Command == SC::DeleteLine || Command == SC::DeleteBOL)
        return true;
    if (SelAvail()) {
        // A selection replaced or deleted must leave the prompt: it may not reach into it.
        const QPoint start = SelStartXY();
        return start.y() != SelEndXY().y() || start.x() - 1 < p;
    }
    const int x = CaretXY().x() - 1;
    if (x < p)
        return true;
    // Right after the prompt, deleting backwards would eat it.
    return x == p && (Command == SC::DeleteLastChar || Command == SC::DeleteLastWord);
}

void TceCustomShell::ExecCommand(int Command, void* Data)
{
    if (Command == SC::LineBreak) {
        bool more = false;
        AcceptInput(GetCurrentCommand(), more);
        if (more) {
            TceBaseCoreEditorControl::ExecCommand(SC::LineBreak, nullptr);
            InsertText(fps2);
        } else {
            // The line stays whole: the acceptance has run the command and written its output.
            RunCommand(GetCurrentCommand());
        }
        return;
    }
    if (Command == SC::AutoCompletion) {
        ShowCompletionList();
        return;
    }
    if (PromptGuardRefuses(Command))
        return;
    TceBaseCoreEditorControl::ExecCommand(Command, Data);
}

void TceCustomShell::ShowCompletionList()
{
    QStringList list;
    RequestCompletionList(list);
    if (list.isEmpty())
        return;
    const long caret = SendScintilla(SB::SCI_GETCURRENTPOS);
    const long start = SendScintilla(SB::SCI_WORDSTARTPOSITION, caret, 1L);
    SendScintilla(SB::SCI_AUTOCSETSEPARATOR, static_cast<long>('\n'));
    SendScintilla(SB::SCI_AUTOCSHOW, static_cast<uintptr_t>(caret - start),
                  list.join(u'\n').toUtf8().constData());
}

void TceCustomShell::InsertOutput(const QString& S)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    InsertOutput(S.split(lineBreak));
}

void TceCustomShell::InsertOutput(const QStringList& output)
{
    for (int command : {SC::TextEnd, SC::LastChar, SC::LineBreak, SC::TextEnd, SC::LastChar})
        TceBaseCoreEditorControl::ExecCommand(command, nullptr);
    InsertText(output.join(u'\n'));
    for (int command : {SC::TextEnd, SC::LastChar})
        TceBaseCoreEditorControl::ExecCommand(command, nullptr);
}

void TceCustomShell::showEvent(QShowEvent* event)
{
    TceBaseCoreEditorControl::showEvent(event);
    if (Tag == -1) {
        NewPrompt();
        Tag = 0;
    }
}

void TceCustomShell::keyPressEvent(QKeyEvent* event)
{
    // The shell's own editing keys come first, so that the prompt guard sees them whatever the
    // key mapping says.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    for (const TShellKey& key : kShellKeys) {
        if (key.Key == event->key() && key.Modifiers == mods) {
            ExecCommand(key.Command, nullptr);
            event->accept();
            return;
        }
    }
    TceBaseCoreEditorControl::keyPressEvent(event);
}
