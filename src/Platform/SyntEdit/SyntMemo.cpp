/*
 * Builds an editor on QsciScintilla in which keys, drops and middle-click pastes become numbered
 * commands run by ExecCommand. keyPressEvent translates a key through the key mapping; ExecCommand
 * offers the command to the registered clients, runs it in DoCommand and tells them afterwards,
 * with synchronised editing wrapped round the commands listed in IsEditCommand. Text changes are
 * noted in fPendingChange when Scintilla announces them and reported by FlushTextModifications
 * once they are done. The rest converts between Scintilla's byte positions and the two forms
 * callers use: character offsets in UTF-16 units, and points of column and line counted from 1.
 */
#include "Platform/SyntEdit/SyntMemo.h"

#include "Platform/SyntEdit/MemoBytes.h"
#include "Platform/SyntEdit/SyntCommands.h"
#include "Platform/SyntEdit/SyntPositions.h"
#include "Platform/SyntEdit/SyntSyncEdit.h"
#include "Platform/SyntEdit/TextStorage.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDropEvent>
#include <QFont>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QStringList>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using SB = QsciScintillaBase;

// Navigation commands 1..20 and their Scintilla messages: plain, extending the selection, and
// extending a rectangular selection (0 where Scintilla has none).
struct TNavigation
{
    // The number without its hundreds; DoCommand takes the hundreds off a command to find the row
    // and uses them to choose among the three messages.
    int Command;
    unsigned int Plain;
    unsigned int Extend;
    // Where this is 0, a selecting key in column mode falls back to Extend, and the rectangular
    // command itself does nothing.
    unsigned int Rect;
};

constexpr TNavigation kNavigation[] = {
    {SyntCommand::Left, SB::SCI_CHARLEFT, SB::SCI_CHARLEFTEXTEND, SB::SCI_CHARLEFTRECTEXTEND},
    {SyntCommand::Right, SB::SCI_CHARRIGHT, SB::SCI_CHARRIGHTEXTEND, SB::SCI_CHARRIGHTRECTEXTEND},
    {SyntCommand::Up, SB::SCI_LINEUP, SB::SCI_LINEUPEXTEND, SB::SCI_LINEUPRECTEXTEND},
    {SyntCommand::Down, SB::SCI_LINEDOWN, SB::SCI_LINEDOWNEXTEND, SB::SCI_LINEDOWNRECTEXTEND},
    {SyntCommand::WordLeft, SB::SCI_WORDLEFT, SB::SCI_WORDLEFTEXTEND, 0},
    {SyntCommand::WordRight, SB::SCI_WORDRIGHT, SB::SCI_WORDRIGHTEXTEND, 0},
    {SyntCommand::LineBegin, SB::SCI_HOME, SB::SCI_HOMEEXTEND, SB::SCI_HOMERECTEXTEND},
    {SyntCommand::LineEnd, SB::SCI_LINEEND, SB::SCI_LINEENDEXTEND, SB::SCI_LINEENDRECTEXTEND},
    {SyntCommand::PageUp, SB::SCI_PAGEUP, SB::SCI_PAGEUPEXTEND, SB::SCI_PAGEUPRECTEXTEND},
    {SyntCommand::PageDown, SB::SCI_PAGEDOWN, SB::SCI_PAGEDOWNEXTEND, SB::SCI_PAGEDOWNRECTEXTEND},
    {SyntCommand::PageTop, SB::SCI_STUTTEREDPAGEUP, SB::SCI_STUTTEREDPAGEUPEXTEND, 0},
    {SyntCommand::PageBottom, SB::SCI_STUTTEREDPAGEDOWN, SB::SCI_STUTTEREDPAGEDOWNEXTEND, 0},
    {SyntCommand::TextBegin, SB::SCI_DOCUMENTSTART, SB::SCI_DOCUMENTSTARTEXTEND, 0},
    {SyntCommand::TextEnd, SB::SCI_DOCUMENTEND, SB::SCI_DOCUMENTENDEXTEND, 0},
    {SyntCommand::FirstChar, SB::SCI_VCHOME, SB::SCI_VCHOMEEXTEND, SB::SCI_VCHOMERECTEXTEND},
    {SyntCommand::LastChar, SB::SCI_LINEEND, SB::SCI_LINEENDEXTEND, SB::SCI_LINEENDRECTEXTEND},
};

// Commands that are one Scintilla message.
struct TSimpleCommand
{
    int Command;
    unsigned int Message;
};

// DoCommand looks here after its own switch, the bookmark ranges and DoMoreCommand, so an entry
// for a command handled there would have no effect. The messages are sent without arguments, so
// only ones that need none belong here.
constexpr TSimpleCommand kSimple[] = {
    {SyntCommand::ScrollUp, SB::SCI_LINESCROLLUP},
    {SyntCommand::ScrollDown, SB::SCI_LINESCROLLDOWN},
    {SyntCommand::DeleteLastChar, SB::SCI_DELETEBACK},
    {SyntCommand::DeleteChar, SB::SCI_CLEAR},
    {SyntCommand::DeleteWord, SB::SCI_DELWORDRIGHT},
    {SyntCommand::DeleteLastWord, SB::SCI_DELWORDLEFT},
    {SyntCommand::DeleteBOL, SB::SCI_DELLINELEFT},
    {SyntCommand::DeleteEOL, SB::SCI_DELLINERIGHT},
    {SyntCommand::DeleteLine, SB::SCI_LINEDELETE},
    {SyntCommand::ClearAll, SB::SCI_CLEARALL},
    {SyntCommand::ToggleMode, SB::SCI_EDITTOGGLEOVERTYPE},
    {SyntCommand::MoveLinesUp, SB::SCI_MOVESELECTEDLINESUP},
    {SyntCommand::MoveLinesDown, SB::SCI_MOVESELECTEDLINESDOWN},
    {SyntCommand::DuplicateLine, SB::SCI_LINEDUPLICATE},
};

// Keys an open completion list takes itself, and the Scintilla commands that steer it. The
// memo's own key table is cleared, so these are sent by hand while a list is open.
constexpr struct
{
    // Compared with the Qt key alone, once keyPressEvent has made sure that no modifier is held.
    // Return and the keypad's Enter are different keys in Qt, so both are listed.
    int Key;
    unsigned int Message;
} kListKeys[] = {
    {Qt::Key_Down, SB::SCI_LINEDOWN},     {Qt::Key_Up, SB::SCI_LINEUP},
    {Qt::Key_PageDown, SB::SCI_PAGEDOWN}, {Qt::Key_PageUp, SB::SCI_PAGEUP},
    {Qt::Key_Home, SB::SCI_VCHOME},       {Qt::Key_End, SB::SCI_LINEEND},
    {Qt::Key_Tab, SB::SCI_TAB},           {Qt::Key_Return, SB::SCI_NEWLINE},
    {Qt::Key_Enter, SB::SCI_NEWLINE},     {Qt::Key_Backspace, SB::SCI_DELETEBACK},
};

// A modifier arrives as a key press of its own before the key it modifies. Unless it is ignored,
// the second Ctrl in "Ctrl+K, Ctrl+B" would count as a key that does not continue the sequence.
bool IsModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_Super_L ||
           key == Qt::Key_Super_R || key == Qt::Key_CapsLock || key == Qt::Key_NumLock;
}

// An underscore keeps a word going, and any other character that is neither letter nor digit ends
// it: "foo_BAR baz-qux" becomes "Foo_bar Baz-Qux".
QString TitleCase(const QString& text)
{
    QString result = text;
    bool wordStart = true;
    for (QChar& c : result) {
        c = wordStart ? c.toUpper() : c.toLower();
        wordStart = !c.isLetterOrNumber() && c != u'_';
    }
    return result;
}

QString ToggleCase(const QString& text)
{
    QString result = text;
    // Characters without case, such as digits, take the toUpper branch, which leaves them as they
    // are.
    for (QChar& c : result)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    return result;
}

// Commands that change the text and so may need mirroring in a synchronised-editing range.
bool IsEditCommand(int command)
{
    switch (command) {
    case SyntCommand::Char:
    case SyntCommand::String:
    case SyntCommand::DeleteLastChar:
    case SyntCommand::DeleteChar:
    case SyntCommand::DeleteWord:
    case SyntCommand::DeleteLastWord:
    case SyntCommand::Paste:
    case SyntCommand::Cut:
        return true;
    default:
        return false;
    }
}

bool IsTypedText(const QKeyEvent* event)
{
    if (event->text().isEmpty())
        return false;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Return, Tab and Backspace carry control characters as their text even without a modifier.
    // They have to come in through the key mapping, so such text does not count as typed.
    for (QChar c : event->text()) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

// QScintilla reports every insertion and deletion to accessibility with the offset counted in
// characters from the start of the text, and every caret move too once the control has its
// accessible text interface: work proportional to the caret's position on each keystroke.
// Insertions and deletions therefore reach the memo as their "before" notifications only (the
// memo reports them itself once they are done), and the memo's accessible interface is a plain
// editable widget.
constexpr long kTextChangeFlags =
    SB::SC_MOD_INSERTTEXT | SB::SC_MOD_DELETETEXT | SB::SC_PERFORMED_USER | SB::SC_PERFORMED_UNDO |
    SB::SC_PERFORMED_REDO | SB::SC_MULTISTEPUNDOREDO | SB::SC_LASTSTEPINUNDOREDO |
    SB::SC_MULTILINEUNDOREDO | SB::SC_STARTACTION;
// Scintilla sends a notification when any one of its flags is in the mask, so the undo, redo and
// user flags are taken out as well; left in, they would let the finished insertions and deletions
// through. The "before" flags stay, and OnScintillaModified depends on them.
constexpr long kMemoEventMask = SB::SC_MODEVENTMASKALL & ~kTextChangeFlags;

// Qt asks about the object's own class first and then about its base classes. Answering the first
// question gets in ahead of an interface for the base editor, and comparing with the object's own
// class name makes this work for classes derived from TSyntMemo too. Returning nullptr passes the
// question on.
QAccessibleInterface* MemoAccessible(const QString& className, QObject* object)
{
    auto* memo = qobject_cast<TSyntMemo*>(object);
    if (!memo || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new QAccessibleWidget(memo, QAccessible::EditableText);
}

} // namespace

TSyntMemo::TSyntMemo(QWidget* parent)
    : QsciScintilla(parent), fLines(std::make_unique<TTextStorage>(*this)),
      fSyncEdit(std::make_unique<TSyntSyncEdit>(*this))
{
    // The conversions between byte positions and characters read the document as UTF-8, so this
    // setting must stay.
    setUtf8(true);
    setEolMode(EolUnix);
    // BookmarkHintAt works out a bookmark's marker bit from its Index, so the number must match
    // the place in fBookmarks; SetBookmark writes it again with each new record.
    for (int i = 0; i < BookmarkCount; ++i)
        fBookmarks[i].Index = i;
    SendScintilla(SCI_SETADDITIONALSELECTIONTYPING, 1);
    SendScintilla(SCI_INDICSETSTYLE, IndicatorSyncRange, INDIC_STRAIGHTBOX);
    SendScintilla(SCI_INDICSETALPHA, IndicatorSyncRange, 40);
    SendScintilla(SCI_INDICSETSTYLE, IndicatorSyncActive, INDIC_BOX);
    SendScintilla(SCI_INDICSETSTYLE, IndicatorSyncInactive, INDIC_PLAIN);
    SetTabMode(tmSmartTab);
    // Keys go through the key mapping; Scintilla keeps only Escape (closing lists and tips).
    SendScintilla(SCI_CLEARALLCMDKEYS);
    SendScintilla(SCI_ASSIGNCMDKEY, SCK_ESCAPE, SCI_CANCEL);
    // The list of factories belongs to the whole process, so the initialiser of this static
    // installs ours once, with the first memo created.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(MemoAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    SendScintilla(SCI_SETMODEVENTMASK, kMemoEventMask);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int modificationType, const char*, int length, int, int, int, int,
                   int, int) { OnScintillaModified(position, modificationType, length); });
    connect(this, &QsciScintilla::modificationChanged, this, [this] { UpdateModified(); });
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        // Reported first, so that whoever listens to CaretMoved has already heard of the text
        // change that moved the caret.
        FlushTextModifications();
        // A typed character moves the caret without Scintilla flagging a selection change.
        const long caret = SendScintilla(SCI_GETCURRENTPOS);
        if ((updated & SC_UPDATE_SELECTION) || caret != fLastCaretPos) {
            fLastCaretPos = caret;
            fSyncEdit->CaretMoved();
            emit CaretMoved();
        }
    });
    // Ctrl+wheel and the zoom keys change Scintilla's zoom on their own.
    connect(this, &QsciScintillaBase::SCN_ZOOM, this, [this] {
        // ApplyZoom causes this notification too. If Scintilla's points are what fZoom rounds to,
        // fZoom is kept, because converting back loses precision: 125% of size 11 is 2.75, rounded
        // to 3 points, and 3 * 100 / 11 would turn it into 127%.
        const int points = static_cast<int>(SendScintilla(SCI_GETZOOM));
        const int base = ZoomBaseSize();
        if (std::lround(base * (fZoom - 100) / 100.0) != points)
            fZoom = std::clamp(100 + points * 100 / base, MinZoom, MaxZoom);
    });
}

TSyntMemo::~TSyntMemo() = default;

void TSyntMemo::OnScintillaModified(int position, int modificationType, int length)
{
    if (!(modificationType & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)))
        return;
    // One action, such as an undo of several steps, can announce a second change before the first
    // is reported. At this moment the first is done and the second is not, so the line count read
    // by the flush belongs to the first alone.
    FlushTextModifications();
    // The record carries the type of the finished change: listeners of TextModified get an
    // insertion or deletion flag, with the undo or redo flag where it applies, and not the
    // "before" flag that came in.
    const int kind = modificationType & SC_MOD_BEFOREINSERT ? SC_MOD_INSERTTEXT : SC_MOD_DELETETEXT;
    fPendingChange = TPendingChange{
        true, position, kind | (modificationType & (SC_PERFORMED_UNDO | SC_PERFORMED_REDO)), length,
        SendScintilla(SCI_GETLINECOUNT)};
    // Whatever happens next, the change is reported before the next event is handled.
    QMetaObject::invokeMethod(this, &TSyntMemo::FlushTextModifications, Qt::QueuedConnection);
}

void TSyntMemo::FlushTextModifications()
{
    if (!fPendingChange.Pending)
        return;
    // Copied and marked as done before anything is emitted: a slot that edits the text comes back
    // here through OnScintillaModified, and a record still pending would be reported twice.
    const TPendingChange change = fPendingChange;
    fPendingChange.Pending = false;
    // Negative when lines went away: deleting text that holds two line ends gives -2.
    const auto linesAdded = static_cast<int>(SendScintilla(SCI_GETLINECOUNT) - change.LinesBefore);
    emit TextModified(change.Position, change.Type, change.Length, linesAdded);
    emit textChanged();
    if (linesAdded != 0)
        emit linesChanged();
}

void TSyntMemo::AddClient(TSyntMemoClient* client)
{
    fClients.Add(client);
}

void TSyntMemo::RemoveClient(TSyntMemoClient* client)
{
    fClients.Remove(client);
}

// For the Char and String commands data points to a QString; DoCommand does not use it for the
// others. The same pointer goes to the clients before and after the command.
void TSyntMemo::ExecCommand(int command, void* data)
{
    FlushTextModifications();
    bool handled = false;
    // A client that sets handled takes the command over: neither DoCommand nor AfterCommand runs
    // then.
    fClients.Notify([&](TSyntMemoClient* client) {
        client->BeforeCommand(*this, command, data, handled);
        return !handled;
    });
    if (handled)
        return;
    if (IsEditCommand(command)) {
        fSyncEdit->BeginEdit();
        // The guard closes the edit however DoCommand is left, by an exception too, and does so
        // before the undo step is ended and the last change reported below.
        const auto endEdit = qScopeGuard([this] { fSyncEdit->EndEdit(); });
        DoCommand(command, data);
    } else {
        DoCommand(command, data);
    }
    // An empty undo action ends Scintilla's merging of typed characters into one step.
    if (!fGroupUndo) {
        // Skipped while fGroupUndo is set, so that typed characters go on merging.
        SendScintilla(SCI_BEGINUNDOACTION);
        SendScintilla(SCI_ENDUNDOACTION);
    }
    // The command's last change may still be pending; reporting it here means that the text
    // listeners are up to date when AfterCommand runs.
    FlushTextModifications();
    fClients.Notify(
        [&](TSyntMemoClient* client) { client->AfterCommand(*this, command, data, handled); });
}

// A command is looked for in stages: this switch, the two bookmark ranges, DoMoreCommand, the
// table of single messages and at last the navigation table. The first stage that knows it ends
// the search, and a number known to none does nothing.
void TSyntMemo::DoCommand(int command, void* data)
{
    const auto* text = static_cast<const QString*>(data);
    switch (command) {
    case SyntCommand::Char:
        if (text)
            DoTypedChar(*text);
        return;
    case SyntCommand::String:
        if (text)
            InsertText(*text);
        return;
    case SyntCommand::BlockIndent:
        DoBlockIndent(1);
        return;
    case SyntCommand::BlockUnindent:
        DoBlockIndent(-1);
        return;
    case SyntCommand::Tab:
        DoTab();
        return;
    case SyntCommand::ToggleSyncEditing:
        fSyncEdit->Toggle();
        return;
    case SyntCommand::Copy:
        copy();
        return;
    case SyntCommand::Cut:
        cut();
        return;
    case SyntCommand::Paste:
        paste();
        return;
    case SyntCommand::Undo:
        undo();
        return;
    case SyntCommand::Redo:
        redo();
        return;
    case SyntCommand::SelectAll:
        selectAll();
        return;
    case SyntCommand::LineBreak:
        DoLineBreak();
        return;
    case SyntCommand::InsertLine: {
        // The new line break goes in after this position, so with no selection the same byte
        // position puts the caret back in front of it.
        const long pos = SendScintilla(SCI_GETCURRENTPOS);
        SendScintilla(SCI_NEWLINE);
        SendScintilla(SCI_GOTOPOS, pos);
        return;
    }
    default:
        break;
    }
    // The bookmark commands are ten consecutive numbers, so the difference is the bookmark's
    // index: GotoBookmark0 + 3 goes to bookmark 3. The bookmark methods check it against
    // BookmarkCount themselves.
    if (command >= SyntCommand::GotoBookmark0 && command < SyntCommand::GotoBookmark0 + 10) {
        GotoBookmark(command - SyntCommand::GotoBookmark0);
        return;
    }
    if (command >= SyntCommand::ToggleBookmark0 && command < SyntCommand::ToggleBookmark0 + 10) {
        ToggleBookmark(command - SyntCommand::ToggleBookmark0);
        return;
    }
    if (DoMoreCommand(command))
        return;
    for (const auto& simple : kSimple) {
        if (simple.Command == command) {
            SendScintilla(simple.Message);
            return;
        }
    }
    // Navigation commands come in hundreds: 5 moves the caret, 105 has base 5 and kind 1 and
    // extends the selection, 205 has kind 2 and extends a rectangle.
    const int base = command % 100;
    const int kind = command / 100;
    if (kind <= 2 && command > 0) {
        for (const auto& nav : kNavigation) {
            if (nav.Command != base)
                continue;
            // In column mode the selecting keys grow the block instead of a stream selection.
            const bool block = kind == 1 && fSelectMode == msColumn && nav.Rect;
            const unsigned int message = kind == 0   ? nav.Plain
                                         : block     ? nav.Rect
                                         : kind == 1 ? nav.Extend
                                                     : nav.Rect;
            if (message)
                SendScintilla(message);
            return;
        }
    }
    // Page left and right, left-up, markers, sorting and macros do nothing here.
}

// Returns true for a command that belongs here even when it had nothing to do, such as MarkSelEnd
// without a mark; false sends DoCommand on to its tables.
bool TSyntMemo::DoMoreCommand(int command)
{
    switch (command) {
    case SyntCommand::ScrollLeft:
    case SyntCommand::ScrollRight:
        SendScintilla(SCI_LINESCROLL, command == SyntCommand::ScrollLeft ? -1 : 1, 0L);
        return true;
    case SyntCommand::ScrollPageUp:
    case SyntCommand::ScrollPageDown: {
        const long page = SendScintilla(SCI_LINESONSCREEN);
        SendScintilla(SCI_LINESCROLL, 0, command == SyntCommand::ScrollPageUp ? -page : page);
        return true;
    }
    case SyntCommand::ScrollToBegin:
        SendScintilla(SCI_SETFIRSTVISIBLELINE, 0L);
        return true;
    case SyntCommand::ScrollToEnd:
        // The line count lies past the last possible top line; Scintilla limits the value to the
        // end of its scroll range.
        SendScintilla(SCI_SETFIRSTVISIBLELINE, SendScintilla(SCI_GETLINECOUNT));
        return true;
    case SyntCommand::ScrollToLeft:
        SendScintilla(SCI_SETXOFFSET, 0L);
        return true;
    case SyntCommand::WordUpperCase:
    case SyntCommand::WordLowerCase:
    case SyntCommand::WordToggleCase:
    case SyntCommand::WordTitleCase:
    case SyntCommand::UpperCaseBlock:
    case SyntCommand::LowerCaseBlock:
    case SyntCommand::ToggleCaseBlock:
    case SyntCommand::TitleCaseBlock:
        ChangeCase(command);
        return true;
    case SyntCommand::NormalSelect:
        SetSelectMode(msNormal);
        return true;
    case SyntCommand::ColumnSelect:
        SetSelectMode(msColumn);
        return true;
    case SyntCommand::LineSelect:
        SetSelectMode(msLine);
        return true;
    case SyntCommand::MarkSelStart:
        // A byte position, with a negative value meaning that no mark is set. The text can become
        // shorter before MarkSelEnd, which is why the mark is limited to the text's length there.
        fSelectionMark = SendScintilla(SCI_GETCURRENTPOS);
        return true;
    case SyntCommand::MarkSelEnd:
        if (fSelectionMark >= 0)
            SendScintilla(SCI_SETSEL, std::min(fSelectionMark, SendScintilla(SCI_GETLENGTH)),
                          SendScintilla(SCI_GETCURRENTPOS));
        return true;
    case SyntCommand::MatchBracket: {
        const long caret = SendScintilla(SCI_GETCURRENTPOS);
        // The bracket after the caret is tried first and then the one before it, so the command
        // works from either side. Scintilla answers -1 where there is no bracket or no partner.
        long match = SendScintilla(SCI_BRACEMATCH, caret, 0L);
        if (match < 0 && caret > 0)
            match = SendScintilla(SCI_BRACEMATCH, caret - 1, 0L);
        if (match >= 0)
            SendScintilla(SCI_GOTOPOS, match);
        return true;
    }
    case SyntCommand::ToggleCollapse:
    case SyntCommand::ToggleCollapseNearest:
    case SyntCommand::Collapse:
    case SyntCommand::Expand:
    case SyntCommand::FullCollapse:
    case SyntCommand::FullExpand:
        DoFolding(command);
        return true;
    default:
        return false;
    }
}

void TSyntMemo::DoFolding(int command)
{
    if (command == SyntCommand::FullCollapse || command == SyntCommand::FullExpand) {
        SendScintilla(SCI_FOLDALL, command == SyntCommand::FullCollapse ? SC_FOLDACTION_CONTRACT
                                                                        : SC_FOLDACTION_EXPAND);
        return;
    }
    long line = SendScintilla(SCI_LINEFROMPOSITION, SendScintilla(SCI_GETCURRENTPOS));
    // A line that does not start a fold stands for the fold around it. Outside any fold the parent
    // is -1, and the command does nothing.
    if (!(SendScintilla(SCI_GETFOLDLEVEL, line) & SC_FOLDLEVELHEADERFLAG))
        line = SendScintilla(SCI_GETFOLDPARENT, line);
    if (line < 0)
        return;
    // Both toggle commands end in the last branch and act alike.
    const long action = command == SyntCommand::Collapse ? SC_FOLDACTION_CONTRACT
                        : command == SyntCommand::Expand ? SC_FOLDACTION_EXPAND
                                                         : SC_FOLDACTION_TOGGLE;
    SendScintilla(SCI_FOLDLINE, line, action);
}

void TSyntMemo::ChangeCase(int command)
{
    if (isReadOnly())
        return;
    // Word and block commands are told apart by their numbers alone, so the word commands must lie
    // at or below WordTitleCase and the block commands above it.
    const bool word = command <= SyntCommand::WordTitleCase;
    long start = SendScintilla(SCI_GETSELECTIONSTART);
    long end = SendScintilla(SCI_GETSELECTIONEND);
    // A word command takes the word at the caret and ignores the selection. The 1 restricts the
    // search to word characters, so a caret that touches no word gives an empty range and nothing
    // happens.
    if (word) {
        const long caret = SendScintilla(SCI_GETCURRENTPOS);
        start = SendScintilla(SCI_WORDSTARTPOSITION, caret, 1L);
        end = SendScintilla(SCI_WORDENDPOSITION, caret, 1L);
    }
    // A rectangular selection is one range per line; its overall start and end would also take in
    // the text between those ranges.
    if (!word && SendScintilla(SCI_SELECTIONISRECTANGLE)) {
        ChangeCaseOfBlock(command);
        return;
    }
    if (end <= start)
        return;
    const QByteArray before = BytesOfRange(start, end);
    // CaseChanged knows just the block commands, so a word command is shifted by the distance
    // between the groups. This needs the four kinds of change in the same order in both.
    const QByteArray after = CaseChanged(
        before,
        word ? command + (SyntCommand::UpperCaseBlock - SyntCommand::WordUpperCase) : command);
    // Replacing text with itself would still add an undo step and mark the text as modified.
    if (after == before)
        return;
    const long anchor = SendScintilla(SCI_GETANCHOR);
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    SendScintilla(SCI_SETTARGETRANGE, start, end);
    SendScintilla(SCI_REPLACETARGET, after.size(), after.constData());
    // A change of length (German sharp s) moves the end of the selection with it.
    const long delta = after.size() - before.size();
    // Anchor and caret are moved separately, so a selection made backwards stays backwards. The
    // difference counts bytes, as Scintilla's positions do: a dotless i takes two bytes and its
    // capital one, which gives -1.
    SendScintilla(SCI_SETSEL, anchor >= end ? anchor + delta : anchor,
                  caret >= end ? caret + delta : caret);
}

// A column block changes line by line, only the part of each line inside the block, as one
// undo step; the block stays selected.
void TSyntMemo::ChangeCaseOfBlock(int command)
{
    // The corners are read before the text changes, because they are needed to put the block back
    // afterwards. Virtual space is how far a corner lies beyond the end of its line, so a block
    // wider than its lines keeps its width.
    const long anchor = SendScintilla(SCI_GETRECTANGULARSELECTIONANCHOR);
    const long caret = SendScintilla(SCI_GETRECTANGULARSELECTIONCARET);
    const long anchorSpace = SendScintilla(SCI_GETRECTANGULARSELECTIONANCHORVIRTUALSPACE);
    const long caretSpace = SendScintilla(SCI_GETRECTANGULARSELECTIONCARETVIRTUALSPACE);
    struct TPiece
    {
        long Start, End;
    };
    QList<TPiece> pieces;
    for (long i = 0, count = SendScintilla(SCI_GETSELECTIONS); i < count; ++i)
        pieces.append({static_cast<long>(SendScintilla(SCI_GETSELECTIONNSTART, i)),
                       static_cast<long>(SendScintilla(SCI_GETSELECTIONNEND, i))});
    // From the bottom up, so that a change of length leaves the pieces above in place.
    std::sort(pieces.begin(), pieces.end(),
              [](const TPiece& a, const TPiece& b) { return a.Start > b.Start; });
    // A corner moves by the changes of length before it (German sharp s).
    long anchorShift = 0;
    long caretShift = 0;
    bool began = false;
    for (const TPiece& piece : pieces) {
        // A line that ends to the left of the block has an empty piece.
        if (piece.End <= piece.Start)
            continue;
        const QByteArray before = BytesOfRange(piece.Start, piece.End);
        const QByteArray after = CaseChanged(before, command);
        if (after == before)
            continue;
        // The undo step opens with the first real change, so a block that already has the wanted
        // case adds none and its selection is not touched.
        if (!began) {
            SendScintilla(SCI_BEGINUNDOACTION);
            began = true;
        }
        SendScintilla(SCI_SETTARGETRANGE, piece.Start, piece.End);
        SendScintilla(SCI_REPLACETARGET, after.size(), after.constData());
        const long delta = after.size() - before.size();
        // The corners and the pieces are all positions from before the first change, so they stay
        // comparable while the text is being replaced. The summed shifts are applied once, at the
        // end.
        anchorShift += anchor >= piece.End ? delta : 0;
        caretShift += caret >= piece.End ? delta : 0;
    }
    if (!began)
        return;
    SendScintilla(SCI_ENDUNDOACTION);
    // Positions come first and virtual space second, because setting the position of a corner
    // resets its virtual space to 0.
    SendScintilla(SCI_SETRECTANGULARSELECTIONANCHOR, anchor + anchorShift);
    SendScintilla(SCI_SETRECTANGULARSELECTIONCARET, caret + caretShift);
    SendScintilla(SCI_SETRECTANGULARSELECTIONANCHORVIRTUALSPACE, anchorSpace);
    SendScintilla(SCI_SETRECTANGULARSELECTIONCARETVIRTUALSPACE, caretSpace);
}

QByteArray TSyntMemo::CaseChanged(const QByteArray& before, int command) const
{
    // The change is made on characters, not on UTF-8 bytes, and the result can have another number
    // of bytes than the input; both callers allow for that.
    const QString text = Utf8ToString(before.constData(), before.size());
    QString changed;
    switch (command) {
    case SyntCommand::UpperCaseBlock:
        changed = text.toUpper();
        break;
    case SyntCommand::LowerCaseBlock:
        changed = text.toLower();
        break;
    case SyntCommand::ToggleCaseBlock:
        changed = ToggleCase(text);
        break;
    default:
        changed = TitleCase(text);
        break;
    }
    return changed.toUtf8();
}

void TSyntMemo::DoLineBreak()
{
    // Taken before the break goes in: afterwards the caret is on the following line, and this
    // number still means the line whose end is to be trimmed.
    const long line = SendScintilla(SCI_LINEFROMPOSITION, SendScintilla(SCI_GETCURRENTPOS));
    if (fKeepTrailingBlanks || isReadOnly()) {
        SendScintilla(SCI_NEWLINE);
        return;
    }
    // The break and the trimming are undone together.
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_NEWLINE);
    const long start = SendScintilla(SCI_POSITIONFROMLINE, line);
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, line);
    long keep = end;
    // Walks back over blanks and tabs: for "ab" with two blanks after it, keep stops at 2 and two
    // bytes are deleted. A line of blanks alone is emptied.
    while (keep > start) {
        const char c = static_cast<char>(SendScintilla(SCI_GETCHARAT, keep - 1));
        if (c != ' ' && c != '\t')
            break;
        --keep;
    }
    if (keep < end)
        SendScintilla(SCI_DELETERANGE, static_cast<unsigned long>(keep), end - keep);
    SendScintilla(SCI_ENDUNDOACTION);
}

void TSyntMemo::SetKeyMapping(const TSyntKeyMapping* mapping)
{
    // The mapping is not copied: it must live as long as the memo uses it, and edits made to it
    // count from the next key. nullptr brings back the default mapping. Keys typed so far were
    // matched against the old one and are dropped.
    fKeyMapping = mapping;
    fPendingKeys.clear();
}

const TSyntKeyMapping& TSyntMemo::KeyMapping() const
{
    return fKeyMapping ? *fKeyMapping : TSyntKeyMapping::Default();
}

void TSyntMemo::SetSelectMode(TSyntSelectMode value)
{
    // Stored even when Scintilla is already in this mode, because DoCommand reads it to decide
    // whether selecting keys grow a block.
    fSelectMode = value;
    const long mode = value == msLine     ? SC_SEL_LINES
                      : value == msColumn ? SC_SEL_RECTANGLE
                                          : SC_SEL_STREAM;
    // In line and column mode moving the caret marks lines or a block, as Scintilla does on
    // entering them. Its mode message flips that state on every call, so the same mode applied
    // again is left alone, and back in normal mode the arrow keys only move.
    if (SendScintilla(SCI_GETSELECTIONMODE) == mode)
        return;
    SendScintilla(SCI_SETSELECTIONMODE, mode);
    if (value == msNormal)
        SendScintilla(SCI_CANCEL);
}

void TSyntMemo::SetDefaultFont(const QString& name, int size)
{
    fDefaultFontName = name;
    fDefaultFontSize = size;
    QFont font(name);
    if (size > 0)
        font.setPointSize(size);
    // With a lexer its styles carry their own fonts.
    if (!lexer())
        setFont(font);
    SendScintilla(SCI_STYLESETFONT, STYLE_DEFAULT, name.toUtf8().constData());
    if (size > 0)
        SendScintilla(SCI_STYLESETSIZE, STYLE_DEFAULT, size);
    // The zoom is a percentage of the default size, so after a change of size the same percentage
    // can mean another number of points.
    ApplyZoom();
}

int TSyntMemo::ZoomBaseSize() const
{
    const int size = fDefaultFontSize > 0
                         ? fDefaultFontSize
                         : static_cast<int>(SendScintilla(SCI_STYLEGETSIZE, STYLE_DEFAULT));
    // At least 1, because the zoom handler in the constructor divides by it.
    return std::max(1, size);
}

void TSyntMemo::SetZoom(int percent)
{
    fZoom = std::clamp(percent, MinZoom, MaxZoom);
    ApplyZoom();
}

// Scintilla zooms by whole points added to every style's size.
void TSyntMemo::ApplyZoom()
{
    // With a base size of 10, 150% gives 5 points and 80% gives -2. Small steps can round to the
    // same number of points, and then Scintilla is left alone.
    const long points = std::lround(ZoomBaseSize() * (fZoom - 100) / 100.0);
    if (SendScintilla(SCI_GETZOOM) != points)
        SendScintilla(SCI_SETZOOM, points);
}

void TSyntMemo::SetDefaultColor(TColor value)
{
    // Kept even if it gives no valid colour, in which case the display stays as it was.
    fDefaultColor = value;
    const QColor color = TColorToQColor(value);
    if (!color.isValid())
        return;
    if (!lexer())
        setPaper(color);
    SendScintilla(SCI_STYLESETBACK, STYLE_DEFAULT, color);
}

// Matches the pending keys together with this one. With consume false nothing in the memo changes,
// which lets event and OwnsKey ask about a key ahead of its press; keyPressEvent passes true and
// so moves the sequence on.
TSyntKeyMapping::TMatch TSyntMemo::TranslateKey(const QKeyEvent& event, bool consume, int& command)
{
    command = 0;
    // Returns before the pending keys are touched, so holding a modifier does not end a sequence.
    if (IsModifierKey(event.key()))
        return TSyntKeyMapping::kmNone;
    const TShortCut key = KeyEventToShortCut(event);
    TSyntKeyStroke typed = fPendingKeys;
    typed << key;
    TSyntKeyMapping::TMatch match =
        key == scNone ? TSyntKeyMapping::kmNone : KeyMapping().Match(typed, command);
    // A key that does not continue the sequence ends it and counts as itself.
    if (match == TSyntKeyMapping::kmNone && typed.size() > 1 && key != scNone) {
        // If Ctrl+K is pending and Ctrl+S does not continue it, Ctrl+S is tried as a sequence of
        // one and can still run its own command.
        typed = {key};
        match = KeyMapping().Match(typed, command);
    }
    // Keys stay pending only while more can follow; a command or a miss starts afresh.
    if (consume)
        fPendingKeys = match == TSyntKeyMapping::kmPrefix ? typed : TSyntKeyStroke();
    return match;
}

bool TSyntMemo::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys of the key mapping and a pending sequence belong to the editor while it has
        // focus; no global shortcut takes them.
        auto* key = static_cast<QKeyEvent*>(event);
        int command = 0;
        if (!IsModifierKey(key->key())) {
            // Accepting this event makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent then translates once more, this time consuming it.
            if (TranslateKey(*key, false, command) != TSyntKeyMapping::kmNone) {
                event->accept();
                return true;
            }
            // The key goes elsewhere and may never come back as a key press.
            fPendingKeys.clear();
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Otherwise the first key after the focus returns could complete a sequence begun before
        // it left.
        fPendingKeys.clear();
    }
    return QsciScintilla::event(event);
}

// True also for a key that merely starts or continues a sequence. Asking does not change the
// pending keys.
bool TSyntMemo::OwnsKey(QKeyEvent* event)
{
    int command = 0;
    return TranslateKey(*event, false, command) != TSyntKeyMapping::kmNone;
}

void TSyntMemo::keyPressEvent(QKeyEvent* event)
{
    // An open list comes before the key mapping, so that the arrow keys move in the list and not
    // in the text. The keypad flag is masked out, as it is set for keypad keys without any
    // modifier being held.
    if (isListActive() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        for (const auto& listKey : kListKeys) {
            if (listKey.Key == event->key()) {
                fPendingKeys.clear();
                SendScintilla(listKey.Message);
                event->accept();
                return;
            }
        }
    }
    int command = 0;
    switch (TranslateKey(*event, true, command)) {
    case TSyntKeyMapping::kmCommand:
        ExecCommand(command, nullptr);
        event->accept();
        return;
    case TSyntKeyMapping::kmPrefix:
        event->accept();
        return;
    case TSyntKeyMapping::kmNone:
        break;
    }
    if (IsTypedText(event)) {
        const QString text = event->text();
        {
            // Lets DoTypedChar find the original event after the way through ExecCommand. The old
            // value comes back when the block is left, so no pointer to a finished event remains.
            const QScopedValueRollback inFlight(fKeyInFlight, event);
            ExecCommand(SyntCommand::Char, const_cast<QString*>(&text));
        }
        event->accept();
        return;
    }
    // Scintilla's own key table holds only Escape; anything else would reach it as typed text
    // (Ctrl+/ as "/"), so unmapped keys go on to the parent instead.
    if (event->key() == Qt::Key_Escape) {
        QsciScintilla::keyPressEvent(event);
        return;
    }
    event->ignore();
}

void TSyntMemo::DoTypedChar(const QString& text)
{
    if (text.isEmpty())
        return;
    // The key event itself keeps overtype, multiple carets and auto-completion behaviour.
    if (fKeyInFlight && fKeyInFlight->text() == text) {
        // The event is replayed only while its text equals the command's; text altered by a client
        // on the way is inserted by InsertText. The pointer is cleared first, so that a Char
        // command sent while Scintilla handles the event inserts its own text instead of replaying
        // the event again.
        QKeyEvent* event = fKeyInFlight;
        fKeyInFlight = nullptr;
        QsciScintillaBase::keyPressEvent(event);
        return;
    }
    InsertText(text);
}

void TSyntMemo::InsertText(const QString& text)
{
    if (isReadOnly())
        return;
    // SCI_REPLACESEL stops at a NUL; clear the selection, then add with a length.
    const QByteArray bytes = text.toUtf8();
    // Clearing the selection and adding the text form one undo step. Scintilla nests these
    // actions, so the step can lie inside a larger one, as it does in dropEvent.
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_REPLACESEL, static_cast<uintptr_t>(0), "");
    SendScintilla(SCI_ADDTEXT, static_cast<uintptr_t>(bytes.size()), bytes.constData());
    SendScintilla(SCI_ENDUNDOACTION);
}

void TSyntMemo::SetTabMode(TTabMode value)
{
    fTabMode = value;
    // This also decides what DoBlockIndent fills with, since Scintilla builds a line's indentation
    // according to it: blanks in every mode but tmTabChar.
    SendScintilla(SCI_SETUSETABS, value == tmTabChar ? 1 : 0);
}

void TSyntMemo::DoTab()
{
    if (isReadOnly())
        return;
    const long selStart = SendScintilla(SCI_GETSELECTIONSTART);
    const long selEnd = SendScintilla(SCI_GETSELECTIONEND);
    // A selection across lines is indented as a block instead of being replaced by the tab.
    if (SendScintilla(SCI_LINEFROMPOSITION, selStart) !=
        SendScintilla(SCI_LINEFROMPOSITION, selEnd)) {
        DoBlockIndent(1);
        return;
    }
    if (fTabMode == tmTabChar) {
        InsertText(QStringLiteral("\t"));
        return;
    }
    const long column = SendScintilla(SCI_GETCOLUMN, selStart);
    const long width = std::max(1, tabWidth());
    // The next tab stop after the column: with a width of 4, column 5 gives 8 and column 8 gives
    // 12, so at least one blank goes in.
    long target = (column / width + 1) * width;
    if (fTabMode == tmSmartTab) {
        // Go to the next word start of the nearest non-blank line above.
        for (long line = SendScintilla(SCI_LINEFROMPOSITION, selStart) - 1; line >= 0; --line) {
            const long start = SendScintilla(SCI_POSITIONFROMLINE, line);
            const long end = SendScintilla(SCI_GETLINEENDPOSITION, line);
            // On a line that is empty or all blanks the indentation reaches the line's end; such a
            // line is passed over and the search goes further up.
            if (SendScintilla(SCI_GETLINEINDENTPOSITION, line) >= end)
                continue;
            // Starts as true so that a word in the first column counts as a word start.
            bool previousBlank = true;
            for (long pos = start; pos < end; pos = SendScintilla(SCI_POSITIONAFTER, pos)) {
                const char c = static_cast<char>(SendScintilla(SCI_GETCHARAT, pos));
                const bool blank = c == ' ' || c == '\t';
                // With "int  count" above and the caret in column 2, the word starts are 0 and 5;
                // the first beyond the caret is 5, so three blanks go in.
                if (!blank && previousBlank) {
                    const long col = SendScintilla(SCI_GETCOLUMN, pos);
                    if (col > column) {
                        target = col;
                        break;
                    }
                }
                previousBlank = blank;
            }
            // Just the nearest line with text is asked. If no word starts beyond the caret there,
            // target is still the next tab stop.
            break;
        }
    }
    // Counted from the start of the selection, because InsertText removes the selection first and
    // the blanks go in at that place.
    InsertText(QString(target - column, u' '));
}

void TSyntMemo::DoBlockIndent(int direction)
{
    if (isReadOnly())
        return;
    // Scintilla uses 0 to say that the indentation follows the tab width.
    long indent = SendScintilla(SCI_GETINDENT);
    if (indent <= 0)
        indent = std::max(1, tabWidth());
    const long selStart = SendScintilla(SCI_GETSELECTIONSTART);
    const long selEnd = SendScintilla(SCI_GETSELECTIONEND);
    const long first = SendScintilla(SCI_LINEFROMPOSITION, selStart);
    long last = SendScintilla(SCI_LINEFROMPOSITION, selEnd);
    // A selection ending at the start of a line does not take that line.
    if (last > first && selEnd == SendScintilla(SCI_POSITIONFROMLINE, last))
        --last;
    SendScintilla(SCI_BEGINUNDOACTION);
    for (long line = first; line <= last; ++line) {
        // Measured in columns, so a leading tab counts with its full width.
        const long current = SendScintilla(SCI_GETLINEINDENTATION, line);
        long wanted;
        if (direction > 0) {
            // Empty lines are not indented, which would leave them with nothing but blanks.
            if (SendScintilla(SCI_POSITIONFROMLINE, line) ==
                SendScintilla(SCI_GETLINEENDPOSITION, line))
                continue;
            wanted = current + indent;
        } else {
            // A line with less than a full step loses what it has: 3 columns with a step of 4 give
            // 0.
            wanted = std::max(0L, current - indent);
        }
        if (wanted != current)
            SendScintilla(SCI_SETLINEINDENTATION, line, wanted);
    }
    SendScintilla(SCI_ENDUNDOACTION);
}

bool TSyntMemo::Modified() const
{
    // Two sources are joined: the flag set from outside and Scintilla's save point. Undoing back
    // to the save point clears just the second, so a forced state holds until SetModified(false).
    return fForcedModified || SendScintilla(SCI_GETMODIFY) != 0;
}

void TSyntMemo::SetModified(bool value)
{
    fForcedModified = value;
    if (!value)
        SendScintilla(SCI_SETSAVEPOINT);
    UpdateModified();
}

void TSyntMemo::UpdateModified()
{
    const bool modified = Modified();
    // Both SetModified and Scintilla's own signal lead here, possibly for the same change; the
    // comparison lets ModifiedChanged out once.
    if (modified == fLastModified)
        return;
    fLastModified = modified;
    emit ModifiedChanged(modified);
}

// Points into Scintilla's own buffer, with no zero byte after the range. It holds only until the
// text changes or another request moves the buffer's gap, so the callers copy or count at once and
// keep no pointer.
const char* TSyntMemo::RangePointer(long start, long length) const
{
    return reinterpret_cast<const char*>(
        SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), length));
}

QByteArray TSyntMemo::BytesOfRange(long start, long end) const
{
    if (end <= start)
        return {};
    return QByteArray(RangePointer(start, end - start), end - start);
}

QByteArray TSyntMemo::AllBytes() const
{
    return fBytesShare ? fBytesShare->Bytes() : BytesInto(QByteArray());
}

QByteArray TSyntMemo::BytesInto(QByteArray buffer) const
{
    const long length = SendScintilla(SCI_GETLENGTH);
    if (length <= 0)
        return {};
    // Resizing within the room keeps the memory; a shared or small buffer is left for new.
    const bool reuse = buffer.isDetached() && buffer.capacity() >= length;
    // The buffer comes in by value, so a caller can move an old one in and get its memory back
    // filled; a copy still held elsewhere makes it shared and rules out the reuse.
    QByteArray bytes = reuse ? std::move(buffer) : QByteArray();
    bytes.resize(length);
    // Fresh memory for a big text is filled in bulk first: faulted in page by page by the copy
    // it would cost the main thread many times the copy itself.
    if (!reuse && length >= LargeBufferBytes)
        PrefaultMemory(bytes.data(), bytes.size());
    // The halves before and after Scintilla's gap, each read where it lies: one range across
    // the gap would move it, a move of up to the whole text now and again at the next keystroke.
    const long gap = std::clamp(SendScintilla(SCI_GETGAPPOSITION), 0L, length);
    // With a length of 100 and the gap at 40, the first copy takes 40 bytes and the second puts 60
    // behind them. With the gap at either end, one copy does it all.
    char* out = bytes.data();
    if (gap > 0)
        std::memcpy(out, RangePointer(0, gap), static_cast<size_t>(gap));
    if (gap < length)
        std::memcpy(out + gap, RangePointer(gap, length - gap), static_cast<size_t>(length - gap));
    return bytes;
}

QString TSyntMemo::AllText() const
{
    const long length = SendScintilla(SCI_GETLENGTH);
    if (length == 0)
        return {};
    return Utf8ToString(RangePointer(0, length), length);
}

int TSyntMemo::LineCount() const
{
    return static_cast<int>(SendScintilla(SCI_GETLINECOUNT));
}

// Counts UTF-16 units without the line end, so a character outside the basic plane counts as two.
// Lines are numbered from 1, and a number outside the text gives 0.
int TSyntMemo::LineLength(int line) const
{
    if (line < 1 || line > LineCount())
        return 0;
    const long start = SendScintilla(SCI_POSITIONFROMLINE, line - 1);
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, line - 1);
    return static_cast<int>(Utf16LengthOfUtf8(RangePointer(start, end - start), end - start));
}

QString TSyntMemo::LineText(int line) const
{
    if (line < 1 || line > LineCount())
        return {};
    const long start = SendScintilla(SCI_POSITIONFROMLINE, line - 1);
    const QByteArray bytes = BytesOfRange(start, SendScintilla(SCI_GETLINEENDPOSITION, line - 1));
    return Utf8ToString(bytes.constData(), bytes.size());
}

QPoint TSyntMemo::ClampXY(QPoint xy) const
{
    const int line = std::clamp(xy.y(), 1, LineCount());
    // The column may be one past the last character, where the caret stands at the end of a line:
    // 5 units allow columns 1 to 6.
    const int column = std::clamp(xy.x(), 1, LineLength(line) + 1);
    return {column, line};
}

long TSyntMemo::BytePosOfXY(QPoint xy) const
{
    const QPoint p = ClampXY(xy);
    const long start = SendScintilla(SCI_POSITIONFROMLINE, p.y() - 1);
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, p.y() - 1);
    // Column 3 in "né!" has two units before it, which take three bytes, so a line starting at
    // byte 10 gives 13.
    return start + Utf8OffsetOfUtf16(RangePointer(start, end - start), end - start, p.x() - 1);
}

QPoint TSyntMemo::XYOfBytePos(long pos) const
{
    pos = std::clamp(pos, 0L, SendScintilla(SCI_GETLENGTH));
    const long line = SendScintilla(SCI_LINEFROMPOSITION, pos);
    const long start = SendScintilla(SCI_POSITIONFROMLINE, line);
    // A position within the line's end characters counts as the end of the line, so the column
    // does not go past the last one ClampXY allows.
    const long end = std::min(pos, SendScintilla(SCI_GETLINEENDPOSITION, line));
    const int column =
        static_cast<int>(Utf16LengthOfUtf8(RangePointer(start, end - start), end - start));
    return {column + 1, static_cast<int>(line) + 1};
}

void TSyntMemo::UseCharacterIndex() const
{
    // The index tells how many UTF-16 units come before a line without counting through the text.
    // It is allocated on first need and at most once until ReleaseCharacterIndex gives it back,
    // which keeps Scintilla's count of allocations balanced.
    if (fCharacterIndexHeld)
        return;
    SendScintilla(SCI_ALLOCATELINECHARACTERINDEX, SC_LINECHARACTERINDEX_UTF16);
    fCharacterIndexHeld = true;
}

void TSyntMemo::ReleaseCharacterIndex()
{
    // Scintilla counts allocations and takes a release too many without complaint; the
    // allocations after it would then build no index at all.
    if (!fCharacterIndexHeld)
        return;
    SendScintilla(SCI_RELEASELINECHARACTERINDEX, SC_LINECHARACTERINDEX_UTF16);
    fCharacterIndexHeld = false;
}

int TSyntMemo::CharPosOfBytePos(long pos) const
{
    UseCharacterIndex();
    pos = std::clamp(pos, 0L, SendScintilla(SCI_GETLENGTH));
    const long line = SendScintilla(SCI_LINEFROMPOSITION, pos);
    const long start = SendScintilla(SCI_POSITIONFROMLINE, line);
    const long lineUnits =
        SendScintilla(SCI_INDEXPOSITIONFROMLINE, line, SC_LINECHARACTERINDEX_UTF16);
    // The index gives the units before the line, and just the part of this line before the
    // position is counted, so the cost depends on the line and not on the size of the text.
    return static_cast<int>(lineUnits +
                            Utf16LengthOfUtf8(RangePointer(start, pos - start), pos - start));
}

long TSyntMemo::BytePosOfCharPos(int charPos) const
{
    UseCharacterIndex();
    const long units = std::max(0, charPos);
    // Past the end of the text this is the last line, and the count within it stops at the end.
    const long line = SendScintilla(SCI_LINEFROMINDEXPOSITION, units, SC_LINECHARACTERINDEX_UTF16);
    const long lineUnits =
        SendScintilla(SCI_INDEXPOSITIONFROMLINE, line, SC_LINECHARACTERINDEX_UTF16);
    const long start = SendScintilla(SCI_POSITIONFROMLINE, line);
    // The range takes in the line's end characters, unlike the one in BytePosOfXY, because
    // character offsets count them: in "ab", line feed, "cd", offset 2 lies before the line feed
    // and 3 starts the next line.
    const long end = line + 1 < LineCount() ? SendScintilla(SCI_POSITIONFROMLINE, line + 1)
                                            : SendScintilla(SCI_GETLENGTH);
    return start +
           Utf8OffsetOfUtf16(RangePointer(start, end - start), end - start, units - lineUnits);
}

int TSyntMemo::TextLength() const
{
    return CharPosOfBytePos(SendScintilla(SCI_GETLENGTH));
}

QPoint TSyntMemo::CaretXY() const
{
    return XYOfBytePos(SendScintilla(SCI_GETCURRENTPOS));
}

void TSyntMemo::SetCaretXY(QPoint xy)
{
    // A point outside the text lands on the nearest valid place through ClampXY. Going to a
    // position also drops the selection and scrolls the caret into view.
    SendScintilla(SCI_GOTOPOS, BytePosOfXY(xy));
}

int TSyntMemo::CaretPos() const
{
    return CharPosOfBytePos(SendScintilla(SCI_GETCURRENTPOS));
}

void TSyntMemo::SetCaretPos(int charPos)
{
    SendScintilla(SCI_GOTOPOS, BytePosOfCharPos(charPos));
}

bool TSyntMemo::SelAvail() const
{
    return SendScintilla(SCI_GETSELECTIONEND) > SendScintilla(SCI_GETSELECTIONSTART);
}

int TSyntMemo::SelStart() const
{
    return CharPosOfBytePos(SendScintilla(SCI_GETSELECTIONSTART));
}

int TSyntMemo::SelLength() const
{
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    // Counts the selected bytes directly, so unlike SelStart it does not need the character index.
    return static_cast<int>(Utf16LengthOfUtf8(RangePointer(start, end - start), end - start));
}

void TSyntMemo::SetSelection(int charStart, int charLength)
{
    const long anchor = BytePosOfCharPos(charStart);
    // The caret goes to the end of the selection, and a negative length counts as 0. Both ends
    // stop at the end of the text.
    const long caret = BytePosOfCharPos(charStart + std::max(0, charLength));
    SendScintilla(SCI_SETSEL, anchor, caret);
}

QPoint TSyntMemo::SelStartXY() const
{
    return XYOfBytePos(SendScintilla(SCI_GETSELECTIONSTART));
}

QPoint TSyntMemo::SelEndXY() const
{
    return XYOfBytePos(SendScintilla(SCI_GETSELECTIONEND));
}

void TSyntMemo::SetSelectionXY(QPoint anchor, QPoint caret)
{
    // The anchor may lie after the caret, which selects backwards.
    SendScintilla(SCI_SETSEL, BytePosOfXY(anchor), BytePosOfXY(caret));
}

QString TSyntMemo::SelectedText() const
{
    const QByteArray bytes =
        BytesOfRange(SendScintilla(SCI_GETSELECTIONSTART), SendScintilla(SCI_GETSELECTIONEND));
    return Utf8ToString(bytes.constData(), bytes.size());
}

QString TSyntMemo::WordAtBytePos(long pos) const
{
    // The 1 restricts both searches to word characters; a position that touches no word gives an
    // empty range and so an empty string.
    const long start = SendScintilla(SCI_WORDSTARTPOSITION, pos, 1L);
    const long end = SendScintilla(SCI_WORDENDPOSITION, pos, 1L);
    const QByteArray bytes = BytesOfRange(start, end);
    return Utf8ToString(bytes.constData(), bytes.size());
}

void TSyntMemo::SetGutterImages(const QList<QPixmap>& images)
{
    fGutterImages = images;
    // Scintilla keeps its own copy of a marker's picture, so each bookmark marker is defined anew
    // from the new list. Other markers set through DefineImageMarker keep their old picture until
    // they are defined again.
    for (int i = 0; i < BookmarkCount; ++i)
        UpdateBookmarkImage(i);
}

void TSyntMemo::DefineImageMarker(int marker, int imageIndex)
{
    // Without a picture, as for the index -1 of a new bookmark, the marker is defined as one that
    // draws nothing. It still sits on its line, so BookmarkLine finds it.
    if (imageIndex >= 0 && imageIndex < fGutterImages.size())
        markerDefine(fGutterImages[imageIndex], marker);
    else
        SendScintilla(SCI_MARKERDEFINE, marker, static_cast<long>(SC_MARK_EMPTY));
}

TSyntBookmark& TSyntMemo::Bookmark(int index)
{
    return fBookmarks.at(static_cast<size_t>(index));
}

void TSyntMemo::UpdateBookmarkImage(int index)
{
    DefineImageMarker(MarkerBookmark0 + index, Bookmark(index).ImageIndex);
}

int TSyntMemo::BookmarkLine(int index) const
{
    if (index < 0 || index >= BookmarkCount)
        return 0;
    // The line is read from the marker and is not stored, so a bookmark follows its line when
    // lines are added or removed above it. The mask holds this one marker's bit, and 0 as the
    // result means not set.
    const long line = SendScintilla(SCI_MARKERNEXT, 0L, 1L << (MarkerBookmark0 + index));
    return line < 0 ? 0 : static_cast<int>(line) + 1;
}

void TSyntMemo::SetBookmark(int index, int line, int column)
{
    if (index < 0 || index >= BookmarkCount)
        return;
    // A bookmark is on one line at a time, so its old marker goes before the new one is added.
    SendScintilla(SCI_MARKERDELETEALL, MarkerBookmark0 + index);
    SendScintilla(SCI_MARKERADD, std::clamp(line, 1, LineCount()) - 1, MarkerBookmark0 + index);
    TSyntBookmark& bookmark = Bookmark(index);
    bookmark = TSyntBookmark{index, -1, QString(), true, std::max(1, column)};
    // Runs between filling the record and UpdateBookmarkImage, which takes ImageIndex from that
    // record.
    if (OnSetBookmark)
        OnSetBookmark(bookmark);
    UpdateBookmarkImage(index);
}

// Removes just the marker. The record in fBookmarks stays as it was, and BookmarkLine returning 0
// is what shows that the bookmark is gone.
void TSyntMemo::RemoveBookmark(int index)
{
    if (index >= 0 && index < BookmarkCount)
        SendScintilla(SCI_MARKERDELETEALL, MarkerBookmark0 + index);
}

void TSyntMemo::ToggleBookmark(int index)
{
    const QPoint caret = CaretXY();
    // On the bookmark's own line the command removes it; on any other line it moves the bookmark
    // there.
    if (BookmarkLine(index) == caret.y())
        RemoveBookmark(index);
    else
        SetBookmark(index, caret.y(), caret.x());
}

void TSyntMemo::GotoBookmark(int index)
{
    const int line = BookmarkLine(index);
    // The line may have become shorter since; the caret stops at its end then.
    if (line > 0)
        SetCaretXY({Bookmark(index).Column, line});
}

void TSyntMemo::dropEvent(QDropEvent* event)
{
    bool rectangular = false;
    if (isReadOnly() || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    const QByteArray bytes = fromMimeData(event->mimeData(), rectangular);
    const QString text = Utf8ToString(bytes.constData(), bytes.size());
    const QPoint at = event->position().toPoint();
    const long target = SendScintilla(SCI_POSITIONFROMPOINT, static_cast<unsigned long>(at.x()),
                                      static_cast<long>(at.y()));
    const bool fromHere = event->source() == this || event->source() == viewport();
    const bool move = fromHere && event->dropAction() == Qt::MoveAction;
    long sourceStart = SendScintilla(SCI_GETSELECTIONSTART);
    long sourceEnd = SendScintilla(SCI_GETSELECTIONEND);
    // Text dropped onto itself stays as it is.
    if (fromHere && target >= sourceStart && target <= sourceEnd) {
        event->acceptProposedAction();
        return;
    }
    // Drops go through the string command, so hooks and guards can see and refuse them.
    SendScintilla(SCI_BEGINUNDOACTION);
    // Measured so that the growth shows what the command really inserted.
    const long before = SendScintilla(SCI_GETLENGTH);
    // Emptying the selection at the target keeps InsertText from replacing the dragged text, whose
    // place was noted above.
    SendScintilla(SCI_SETEMPTYSELECTION, target);
    QString data = text;
    ExecCommand(SyntCommand::String, &data);
    const long inserted = SendScintilla(SCI_GETLENGTH) - before;
    // The source is deleted only if text went in, so a move refused by a client loses nothing.
    if (move && inserted > 0) {
        if (target < sourceStart) {
            // Text inserted before the source pushes it along: with the source at 20 to 25 and 5
            // bytes dropped at 5, the range to delete is 25 to 30. A target behind the source
            // leaves its place unchanged.
            sourceStart += inserted;
            sourceEnd += inserted;
        }
        SendScintilla(SCI_DELETERANGE, static_cast<unsigned long>(sourceStart),
                      sourceEnd - sourceStart);
    }
    SendScintilla(SCI_ENDUNDOACTION);
    event->acceptProposedAction();
}

void TSyntMemo::mousePressEvent(QMouseEvent* event)
{
    // Middle-click paste of the X11 primary selection goes through the string command too.
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        // For a read-only text the click is still accepted without doing anything, so the base
        // class does not get it.
        if (!isReadOnly()) {
            const QPoint at = event->position().toPoint();
            const long pos =
                SendScintilla(SCI_POSITIONFROMPOINT, static_cast<unsigned long>(at.x()),
                              static_cast<long>(at.y()));
            SendScintilla(SCI_SETEMPTYSELECTION, pos);
            QString text = QApplication::clipboard()->text(QClipboard::Selection);
            ExecCommand(SyntCommand::String, &text);
        }
        event->accept();
        return;
    }
    QsciScintilla::mousePressEvent(event);
}

QString TSyntMemo::BookmarkHintAt(QPoint pos, QRect& area) const
{
    int gutter = 0;
    for (long margin = 0, count = SendScintilla(SCI_GETMARGINS); margin < count; ++margin)
        gutter += static_cast<int>(SendScintilla(SCI_GETMARGINWIDTHN, margin));
    if (pos.x() < 0 || pos.x() >= gutter || pos.y() < 0)
        return {};
    // Display lines all have the same height; a wrapped line spans several of them.
    const int height = std::max(1, static_cast<int>(SendScintilla(SCI_TEXTHEIGHT, 0L)));
    const long first = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    const long visible = first + pos.y() / height;
    const long line = SendScintilla(SCI_DOCLINEFROMVISIBLE, visible);
    if (line >= LineCount() || !SendScintilla(SCI_GETLINEVISIBLE, line))
        return {};
    const long top = SendScintilla(SCI_VISIBLEFROMDOCLINE, line);
    // A row beyond those the line takes up does not belong to it, as in the empty area below the
    // end of the text.
    if (visible >= top + SendScintilla(SCI_WRAPCOUNT, line))
        return {};
    const long markers = SendScintilla(SCI_MARKERGET, line);
    QStringList hints;
    for (const TSyntBookmark& bookmark : fBookmarks) {
        // A line can carry several bookmarks; those with a hint are shown one below the other.
        if ((markers & (1L << (MarkerBookmark0 + bookmark.Index))) && !bookmark.Hint.isEmpty())
            hints << bookmark.Hint;
    }
    // Covers all rows of a wrapped line in the viewport's coordinates. It begins above the
    // viewport when the line's first rows are scrolled out of sight.
    area = QRect(0, static_cast<int>(top - first) * height, gutter,
                 static_cast<int>(SendScintilla(SCI_WRAPCOUNT, line)) * height);
    return hints.join(QLatin1Char('\n'));
}

bool TSyntMemo::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QRect area;
        const QString hint = BookmarkHintAt(help->pos(), area);
        // Without a hint the event goes on to the base class like the others.
        if (!hint.isEmpty()) {
            // Tied to the line's stretch of the gutter, so that the next line asks again.
            QToolTip::showText(help->globalPos(), hint, viewport(), area);
            return true;
        }
    }
    return QsciScintilla::viewportEvent(event);
}
