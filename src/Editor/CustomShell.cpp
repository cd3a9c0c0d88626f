#include "Editor/CustomShell.h"

#include "Editor/uCoreEditorDataModule.h"
#include "Platform/SyntEdit/SyntCommands.h"
#include "Platform/SyntEdit/SyntRuleAnalyzer.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstring>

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
    fPrompt1Bytes = fps1.toUtf8();
    fPrompt2Bytes = fps2.toUtf8();
    // A timer, not a posted call: posted calls queued while posted events are sent run in the
    // same turn, and every slice would be written before the window is served again.
    fFlushTimer = new QTimer(this);
    fFlushTimer->setSingleShot(true);
    fFlushTimer->setInterval(0);
    connect(fFlushTimer, &QTimer::timeout, this, [this] { FlushPending(false); });
    connect(this, &TSyntMemo::LexerChanged, this, &TceCustomShell::LexPromptLinesOnly);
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

void TceCustomShell::SetPrompt1(const QString& Value)
{
    fps1 = Value;
    fPrompt1Bytes = Value.toUtf8();
}

void TceCustomShell::SetPrompt2(const QString& Value)
{
    fps2 = Value;
    fPrompt2Bytes = Value.toUtf8();
}

void TceCustomShell::LexPromptLinesOnly()
{
    auto* client = dynamic_cast<TSyntAnalyzerClient*>(lexer());
    if (!client)
        return;
    client->KeepCleanStyles = true;
    client->FoldLevels = false;
    client->PlainLine = [this](const char* aText, int aLength) {
        const auto starts = [aText, aLength](const QByteArray& aPrompt) {
            return !aPrompt.isEmpty() && aLength >= aPrompt.size() &&
                   std::memcmp(aText, aPrompt.constData(), size_t(aPrompt.size())) == 0;
        };
        return !starts(fPrompt1Bytes) && !starts(fPrompt2Bytes);
    };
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
    EndOutput();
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
        if (Busy)
            return;
        const QString command = GetCurrentCommand();
        if (!command.trimmed().isEmpty() && (fHistory.isEmpty() || fHistory.last() != command)) {
            fHistory << command;
            if (fHistory.size() > MaxHistory)
                fHistory.removeFirst();
        }
        fHistoryIndex = fHistory.size();
        fTypedBeforeWalk.clear();
        bool more = false;
        // The acceptance may wait for an interpreter and process events meanwhile: the console
        // can be closed beneath it.
        QPointer<TceCustomShell> self(this);
        ++fAccepting;
        AcceptInput(command, more);
        if (!self)
            return;
        --fAccepting;
        if (fDisposeWhenDone) {
            if (fAccepting == 0)
                deleteLater();
            return;
        }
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

namespace {
// Output is written in slices of about this many characters, events handled between them.
constexpr qsizetype kOutputSlice = 64 * 1024;
// Beyond this many characters waiting to be shown, they are written at once (in slices).
constexpr qsizetype kMostPending = 16 * 1024 * 1024;
// How long the first output of a command waits to be shown.
constexpr int kFirstShowMs = 15;
// While a command's output streams in, it is shown this often, at most this many slices a time.
// Showing it at every turn of the event loop cost more than the command itself: every line shown
// is inserted, styled, drawn and later dropped again by the cap, and output that gathers between
// two showings is cut to the cap before it is ever inserted.
constexpr int kStreamShowMs = 25;
constexpr int kSlicesPerShow = 4;
} // namespace

void TceCustomShell::InsertOutput(const QString& S)
{
    EndOutput();
    fOutputOpen = false;
    WriteOutput(S);
    EndOutput();
}

void TceCustomShell::WriteOutput(const QString& S)
{
    if (!fOutputOpen) {
        for (int command : {SC::TextEnd, SC::LastChar, SC::LineBreak})
            TceBaseCoreEditorControl::ExecCommand(command, nullptr);
        fOutputOpen = true;
        // Output of a command that ends at once shows with its prompt, in one go; only a
        // command that runs on shows its output as it comes.
        fFlushTimer->setInterval(kFirstShowMs);
    }
    // A large piece is kept as it is, not copied: fresh memory costs much to touch.
    if (fPending.isEmpty())
        fPending = S;
    else
        fPending += S;
    fPendingLines += S.count(u'\n');
    // Output that comes faster than the window shows it gathers here; what the cap would drop
    // as soon as it was written is never written. The drop looks back over the whole cap: it
    // waits until a quarter more has gathered, so output written in many small pieces does
    // not look back for each.
    if (MaxLines > 0 && fPendingLines >= MaxLines + MaxLines / 4)
        DropPendingHead();
    if (fPending.size() > kMostPending) {
        FlushPending(true);
        return;
    }
    if (!fFlushTimer->isActive())
        fFlushTimer->start();
}

void TceCustomShell::DropPendingHead()
{
    // What follows the line break that ends the line MaxLines lines before the end stays.
    qsizetype at = fPending.size();
    int seen = 0;
    while (at > 0)
        if (fPending.at(--at) == u'\n' && ++seen == MaxLines)
            break;
    if (seen < MaxLines)
        return;
    fPending = fPending.sliced(at + 1);
    fPendingLines = MaxLines - 1;
    // Everything shown is older than what stays.
    SendScintilla(SB::SCI_SETUNDOCOLLECTION, 0L);
    SendScintilla(SB::SCI_DELETERANGE, 0L, SendScintilla(SB::SCI_GETLENGTH));
    SendScintilla(SB::SCI_SETUNDOCOLLECTION, 1L);
    SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
    fCut = 0;
    fAfterCR = false;
}

void TceCustomShell::FlushPending(bool aAll)
{
    if (fPending.isEmpty())
        return;
    // Output is no edit of the user's: it is never undone.
    SendScintilla(SB::SCI_SETUNDOCOLLECTION, 0L);
    QPointer<TceCustomShell> self(this);
    const bool wasBusy = Busy;
    Busy = true;
    int slices = 0;
    while (!fPending.isEmpty()) {
        qsizetype end = std::min(fPending.size(), kOutputSlice);
        // Slices end after a line break where one is near, so that no line is cut in two.
        if (end < fPending.size()) {
            const qsizetype lineEnd = fPending.lastIndexOf(u'\n', end - 1);
            if (lineEnd >= kOutputSlice / 2)
                end = lineEnd + 1;
        }
        const QString slice = fPending.left(end);
        fPending.remove(0, end);
        fPendingLines -= slice.count(u'\n');
        AppendOutputSlice(slice);
        // The caret follows each slice, so that each is styled in its own turn.
        for (int command : {SC::TextEnd, SC::LastChar})
            TceBaseCoreEditorControl::ExecCommand(command, nullptr);
        if (fPending.isEmpty() || (!aAll && ++slices == kSlicesPerShow))
            break;
        if (!aAll)
            continue;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!self)
            return;
    }
    Busy = wasBusy;
    fFlushTimer->setInterval(kStreamShowMs);
    SendScintilla(SB::SCI_SETUNDOCOLLECTION, 1L);
    SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
    // A few slices a showing while output comes: the window stays responsive.
    if (!fPending.isEmpty() && !fFlushTimer->isActive())
        fFlushTimer->start();
}

void TceCustomShell::InsertOutput(const QStringList& output)
{
    InsertOutput(output.join(u'\n'));
}

void TceCustomShell::EndOutput()
{
    QPointer<TceCustomShell> self(this);
    FlushPending(true);
    if (!self)
        return;
    DropOldLines(false);
    QString note;
    EndCutLine(note);
    if (!note.isEmpty()) {
        const QByteArray bytes = note.toUtf8();
        SendScintilla(SB::SCI_SETUNDOCOLLECTION, 0L);
        SendScintilla(SB::SCI_DOCUMENTEND);
        SendScintilla(SB::SCI_ADDTEXT, static_cast<uintptr_t>(bytes.size()), bytes.constData());
        SendScintilla(SB::SCI_SETUNDOCOLLECTION, 1L);
        SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
    }
    fOutputOpen = false;
    fAfterCR = false;
}

void TceCustomShell::EndCutLine(QString& aText)
{
    if (fCut > 0)
        aText += QStringLiteral(" ... [%1 more characters]").arg(fCut);
    fCut = 0;
}

void TceCustomShell::AppendOutputSlice(QStringView aSlice)
{
    QString text;
    text.reserve(aSlice.size() + 1);
    // The length of the last line written so far: a long line may go on from the last slice.
    qsizetype column = LineLength(LineCount());
    qsizetype at = 0;
    // A CR LF may come apart between two pieces of output: it is still one line break.
    if (fAfterCR && !aSlice.isEmpty() && aSlice[0] == u'\n')
        at = 1;
    fAfterCR = false;
    while (at < aSlice.size()) {
        // A run up to the next line break is copied whole, as far as the line may grow.
        qsizetype stop = at;
        while (stop < aSlice.size() && aSlice[stop] != u'\n' && aSlice[stop] != u'\r')
            ++stop;
        const qsizetype room = std::max<qsizetype>(0, MaxLineLength - column);
        const qsizetype kept = std::min(room, stop - at);
        text += aSlice.sliced(at, kept);
        column += kept;
        fCut += (stop - at) - kept;
        if (stop >= aSlice.size())
            break;
        if (aSlice[stop] == u'\r') {
            if (stop + 1 < aSlice.size() && aSlice[stop + 1] == u'\n')
                ++stop;
            else
                fAfterCR = stop + 1 == aSlice.size();
        }
        EndCutLine(text);
        text += u'\n';
        column = 0;
        at = stop + 1;
    }
    const QByteArray bytes = text.toUtf8();
    const long start = SendScintilla(SB::SCI_GETLENGTH);
    const bool styledToHere = SendScintilla(SB::SCI_GETENDSTYLED) >= start;
    SendScintilla(SB::SCI_DOCUMENTEND);
    SendScintilla(SB::SCI_ADDTEXT, static_cast<uintptr_t>(bytes.size()), bytes.constData());
    // Output is plain text: styled here in one run, so that the lexer never passes its lines.
    if (styledToHere) {
        const auto* client = dynamic_cast<TSyntAnalyzerClient*>(lexer());
        SendScintilla(SB::SCI_STARTSTYLING, start, 0L);
        SendScintilla(SB::SCI_SETSTYLING, static_cast<uintptr_t>(bytes.size()),
                      client ? long(client->RuleAnalyzer().DefaultStyle()) : 0L);
    }
    DropOldLines(true);
}

void TceCustomShell::DropOldLines(bool aSlack)
{
    const long lines = SendScintilla(SB::SCI_GETLINECOUNT);
    // Dropping lines costs in proportion to the whole text: while output streams in, it is
    // done once a sixteenth more has gathered, not for every slice.
    const long limit = aSlack ? long(MaxLines) + MaxLines / 16 : long(MaxLines);
    if (MaxLines <= 0 || lines <= limit)
        return;
    const long end = SendScintilla(SB::SCI_POSITIONFROMLINE, lines - MaxLines);
    // The lines that stay keep their styles: they need no styling again.
    const long styled = SendScintilla(SB::SCI_GETENDSTYLED);
    SendScintilla(SB::SCI_DELETERANGE, 0L, end);
    SendScintilla(SB::SCI_STARTSTYLING, std::max(0L, styled - end), 0L);
}

void TceCustomShell::DisposeWhenIdle()
{
    if (fAccepting == 0 || fDisposeWhenDone)
        return;
    fDisposeWhenDone = true;
    OnAcceptInput = nullptr;
    OnInterrupt = nullptr;
    hide();
    setParent(nullptr);
}

bool TceCustomShell::WalkHistory(int aStep)
{
    const int line = CaretY();
    if (line != LineCount() || fHistory.isEmpty())
        return false;
    const qsizetype target = std::clamp<qsizetype>(fHistoryIndex + aStep, 0, fHistory.size());
    if (target == fHistoryIndex)
        return true;
    if (fHistoryIndex == fHistory.size())
        fTypedBeforeWalk = GetCurrentCommand();
    fHistoryIndex = target;
    const QString text = target == fHistory.size() ? fTypedBeforeWalk : fHistory.at(target);
    const QString lineText = LineText(line);
    const qsizetype prompt = lineText.startsWith(fps1)   ? fps1.size()
                             : lineText.startsWith(fps2) ? fps2.size()
                                                         : 0;
    const long lineStart = SendScintilla(SB::SCI_POSITIONFROMLINE, long(line - 1));
    const long from = lineStart + lineText.left(prompt).toUtf8().size();
    const long to = SendScintilla(SB::SCI_GETLINEENDPOSITION, long(line - 1));
    const QByteArray bytes = text.toUtf8();
    SendScintilla(SB::SCI_SETTARGETRANGE, from, to);
    SendScintilla(SB::SCI_REPLACETARGET, static_cast<uintptr_t>(bytes.size()), bytes.constData());
    SendScintilla(SB::SCI_GOTOPOS, from + long(bytes.size()));
    return true;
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
    const Qt::KeyboardModifiers pressed =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (Busy) {
        // A running command takes no typing; Ctrl+C stops it, or copies a selection.
        if (event->key() == Qt::Key_C && pressed == Qt::ControlModifier) {
            if (SelAvail())
                ExecCommand(SC::Copy, nullptr);
            else if (OnInterrupt)
                OnInterrupt();
        }
        event->accept();
        return;
    }
    if (pressed == Qt::NoModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
        !SendScintilla(SB::SCI_AUTOCACTIVE) && WalkHistory(event->key() == Qt::Key_Up ? -1 : 1)) {
        event->accept();
        return;
    }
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
