/*
 * Turns search events into lines of text, and keys or clicks on those lines back into places in
 * the files. Each line gets its entry in fStupidEcontrolUseObjectsInternallyList at once, while
 * its text, styles and fold level wait in the pending fields for FlushPending, so the list can run
 * ahead of the editor; key presses, double clicks, folding and opening therefore flush first. The
 * caret counts lines from 1, the list and Scintilla from 0. In edit mode the view stays read-only,
 * and ExecCommand passes accepted commands on to the buffer of the file.
 */
#include "Toolboxes/SearchResultsMemo.h"

#include "Editor/BufferPage.h"
#include "Platform/SyntEdit/SyntCommands.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcSearchResults.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cstdint>

namespace {

using SB = QsciScintillaBase;
namespace SC = SyntCommand;

// "(123456): " is exactly 10 characters, so the texts of hits line up for line numbers of up to
// six digits; PrefixLength covers longer ones.
constexpr int kPrefixWidth = 10;
constexpr int kFoldMargin = 2;

// The commands edit mode passes on to the file; everything else is ignored there.
bool IsEditModeCommand(int c)
{
    // A number outside these ranges, such as 17, is refused before EditCommandAccepted looks at
    // the selection or the caret.
    return (c >= 1 && c <= 16) || c == 18 || c == 19 || c == 101 || c == 102 || c == 105 ||
           c == 106 || (c >= 301 && c <= 303) || (c >= 311 && c <= 322) || (c >= 331 && c <= 336) ||
           c == 341 || (c >= 360 && c <= 363) || (c >= 365 && c <= 368) || c == 373;
}

// A row matches only when key and modifiers are both equal: Ctrl+Shift+C does not run the row of
// Ctrl+C.
struct TEditKey
{
    int Key;
    Qt::KeyboardModifiers Modifiers;
    int Command;
};

// In edit mode every key runs as a numbered command, so that only the accepted ones act.
const TEditKey kEditKeys[] = {
    {Qt::Key_Left, Qt::NoModifier, SC::Left},
    {Qt::Key_Right, Qt::NoModifier, SC::Right},
    {Qt::Key_Up, Qt::NoModifier, SC::Up},
    {Qt::Key_Down, Qt::NoModifier, SC::Down},
    {Qt::Key_Left, Qt::ControlModifier, SC::WordLeft},
    {Qt::Key_Right, Qt::ControlModifier, SC::WordRight},
    {Qt::Key_Home, Qt::NoModifier, SC::FirstChar},
    {Qt::Key_End, Qt::NoModifier, SC::LastChar},
    {Qt::Key_PageUp, Qt::NoModifier, SC::PageUp},
    {Qt::Key_PageDown, Qt::NoModifier, SC::PageDown},
    {Qt::Key_Home, Qt::ControlModifier, SC::TextBegin},
    {Qt::Key_End, Qt::ControlModifier, SC::TextEnd},
    {Qt::Key_Left, Qt::ShiftModifier, SC::Left + SC::SelectOffset},
    {Qt::Key_Right, Qt::ShiftModifier, SC::Right + SC::SelectOffset},
    {Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier, SC::WordLeft + SC::SelectOffset},
    {Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier, SC::WordRight + SC::SelectOffset},
    {Qt::Key_C, Qt::ControlModifier, SC::Copy},
    {Qt::Key_X, Qt::ControlModifier, SC::Cut},
    {Qt::Key_V, Qt::ControlModifier, SC::Paste},
    {Qt::Key_Delete, Qt::ControlModifier, SC::DeleteWord},
    {Qt::Key_Backspace, Qt::ControlModifier, SC::DeleteLastWord},
    {Qt::Key_Insert, Qt::NoModifier, SC::ToggleMode},
};

} // namespace

TSearchResultsMemo::TSearchResultsMemo(QWidget* Owner) : TceBaseCoreEditorControl(Owner)
{
    setEdgeMode(EdgeNone);
    SendScintilla(SB::SCI_SETSCROLLWIDTHTRACKING, 1);
    SendScintilla(SB::SCI_SETUNDOCOLLECTION, 0L);
    // The styles are set line by line as hits arrive; no lexer restyles them.
    SendScintilla(SB::SCI_SETLEXER, static_cast<long>(SB::SCLEX_CONTAINER));
    SendScintilla(SB::SCI_STYLESETBOLD, StyleFileName, 1L);
    SendScintilla(SB::SCI_STYLESETBOLD, StyleMarked, 1L);
    SendScintilla(SB::SCI_STYLESETUNDERLINE, StyleMarked, 1L);
    // Scintilla keeps red in the lowest byte of a colour, so the bytes stand in reverse of the
    // usual order.
    SendScintilla(SB::SCI_STYLESETBACK, StyleMarked, static_cast<long>(0x9191FF)); // #FF9191
    // No line numbers; one narrow band with the fold buttons of the file groups.
    setMarginWidth(0, 0);
    setMarginWidth(1, 0);
    setFolding(BoxedTreeFoldStyle, kFoldMargin);
    // Has to follow setFolding, which gives the margin a default width of its own.
    SendScintilla(SB::SCI_SETMARGINWIDTHN, kFoldMargin, 10);
    SendScintilla(SB::SCI_FOLDDISPLAYTEXTSETSTYLE, SB::SC_FOLDDISPLAYTEXT_STANDARD);
    // Has to follow setFolding as well, since that call gives the fold markers fixed colours.
    ApplyPaletteColors();
    // fEditMode is false already, but this call is what makes the view read-only, hides the caret
    // and shows the caret line.
    SetEditMode(false);
}

void TSearchResultsMemo::ApplyPaletteColors()
{
    const QColor paper = palette().color(QPalette::Base);
    const QColor ink = palette().color(QPalette::Text);
    setPaper(paper);
    setColor(ink);
    // Style 0 is the one AppendLine writes for all text that is neither a file name nor a hit.
    for (const long style : {long(SB::STYLE_DEFAULT), 0L, long(StyleFileName)}) {
        SendScintilla(SB::SCI_STYLESETBACK, style, paper);
        SendScintilla(SB::SCI_STYLESETFORE, style, ink);
    }
    // The hits keep their light red mark, with dark text on it in either theme.
    SendScintilla(SB::SCI_STYLESETFORE, StyleMarked, QColor(Qt::black));
    setFoldMarginColors(paper, paper);
    // Halfway between text and paper: black on white gives 127 in each channel, so the fold lines
    // stand out from the paper in light and dark themes.
    const QColor lines((ink.red() + paper.red()) / 2, (ink.green() + paper.green()) / 2,
                       (ink.blue() + paper.blue()) / 2);
    for (int marker = int(SB::SC_MARKNUM_FOLDEREND); marker <= int(SB::SC_MARKNUM_FOLDEROPEN);
         ++marker) {
        setMarkerForegroundColor(paper, marker);
        setMarkerBackgroundColor(lines, marker);
    }
    if (!fEditMode)
        setCaretLineBackgroundColor(palette().color(QPalette::Highlight));
}

void TSearchResultsMemo::changeEvent(QEvent* event)
{
    TceBaseCoreEditorControl::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        ApplyPaletteColors();
}

void TSearchResultsMemo::SetEditMode(bool Value)
{
    fEditMode = Value;
    // Read-only in both modes: edit commands change the file's buffer, and FlushPending lifts the
    // lock just for its own insertion.
    setReadOnly(true);
    viewport()->setCursor(Value ? Qt::IBeamCursor : Qt::ArrowCursor);
    SendScintilla(SB::SCI_SETCARETSTYLE,
                  static_cast<long>(Value ? SB::CARETSTYLE_LINE : SB::CARETSTYLE_INVISIBLE));
    // Outside edit mode the caret line looks selected.
    setCaretLineVisible(!Value);
    if (!Value)
        setCaretLineBackgroundColor(palette().color(QPalette::Highlight));
}

// Keeps three things in step: one list entry per line, one style byte per byte of text, and a fold
// level for the line. aText must not contain a line break, or the later entries would belong to
// the wrong lines.
void TSearchResultsMemo::AppendLine(const QString& aText, int aEntry, int aFromColumn,
                                    int aToColumn, int aStyle)
{
    const long line = static_cast<long>(fStupidEcontrolUseObjectsInternallyList.size());
    // The break goes before a line instead of after it, so the text does not end in an empty line
    // without an entry. It needs a style byte too, or the styles after it would shift by one.
    if (line > 0) {
        fPendingText += '\n';
        fPendingStyles += '\0';
    }
    const QByteArray bytes = aText.toUtf8();
    const qsizetype size = aText.size();
    // Keeps the mark inside the text: in a text of 20 units, columns 14 to 24 are cut to 14 to 20,
    // and a start beyond the end gives an empty mark. None of the three QByteArray sizes below can
    // become negative.
    const qsizetype from = std::clamp<qsizetype>(aFromColumn, 0, size);
    const qsizetype to = std::clamp<qsizetype>(aToColumn, from, size);
    // Columns count UTF-16 units; in ASCII text they are the bytes.
    auto byteOf = [&](qsizetype aColumn) {
        // In "é = 1" column 2 is byte 3, because é takes two bytes; without the conversion the
        // mark would start too early.
        return bytes.size() == size ? aColumn : QStringView(aText).left(aColumn).toUtf8().size();
    };
    const qsizetype byteFrom = byteOf(from);
    const qsizetype byteTo = byteOf(to);
    fPendingText += bytes;
    fPendingStyles += QByteArray(byteFrom, '\0');
    fPendingStyles += QByteArray(byteTo - byteFrom, static_cast<char>(aStyle));
    fPendingStyles += QByteArray(bytes.size() - byteTo, '\0');
    fStupidEcontrolUseObjectsInternallyList.push_back(aEntry);
    // Hits lie one level below the file line. The file line becomes a fold header when nttEndFile
    // arrives and the file has hits.
    fPendingFoldLevels.emplace_back(line,
                                    aEntry >= 0 ? SB::SC_FOLDLEVELBASE + 1 : SB::SC_FOLDLEVELBASE);
    ScheduleFlush();
}

void TSearchResultsMemo::ScheduleFlush()
{
    if (fFlushScheduled)
        return;
    // Further lines before the queued call runs join the same insertion instead of queueing calls
    // of their own.
    fFlushScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared even when the view is hidden and nothing is flushed; otherwise lines
            // arriving after it is shown again would never schedule a flush.
            fFlushScheduled = false;
            // A view on a page in the background fills in when it shows.
            if (isVisibleTo(window()))
                FlushPending();
        },
        Qt::QueuedConnection);
}

// May be called at any time: with nothing pending it changes nothing, so a queued call that comes
// after a direct one does no harm.
void TSearchResultsMemo::FlushPending()
{
    if (!fPendingText.isEmpty()) {
        // Read before the insertion, as the old end of the text is where the new styles begin.
        const long start = SendScintilla(SB::SCI_GETLENGTH);
        setReadOnly(false);
        SendScintilla(SB::SCI_APPENDTEXT, static_cast<uintptr_t>(fPendingText.size()),
                      fPendingText.constData());
        setReadOnly(true);
        SendScintilla(SB::SCI_STARTSTYLING, start, 0L);
        SendScintilla(SB::SCI_SETSTYLINGEX, static_cast<uintptr_t>(fPendingStyles.size()),
                      fPendingStyles.constData());
        fPendingText.clear();
        fPendingStyles.clear();
    }
    // The lines have to exist by now, hence after the insertion. Order matters: a file line may be
    // listed twice, and the later entry with the header flag must win.
    for (const auto& [line, level] : fPendingFoldLevels)
        SendScintilla(SB::SCI_SETFOLDLEVEL, line, static_cast<long>(level));
    fPendingFoldLevels.clear();
}

void TSearchResultsMemo::showEvent(QShowEvent* event)
{
    TceBaseCoreEditorControl::showEvent(event);
    FlushPending();
}

// For "(12): " the mark is found at 3 and gives 6, raised to the padded width of 10; for
// "(1234567): " it is found at 8 and gives 11.
int TSearchResultsMemo::PrefixLength(int aLine) const
{
    const QString text = LineText(aLine);
    const qsizetype close = text.indexOf(QStringLiteral("): "));
    return close < 0 ? kPrefixWidth : std::max(kPrefixWidth, static_cast<int>(close) + 3);
}

// Expects the hits of a file between its nttBeginFile and nttEndFile; the stack remembers where
// the group began.
void TSearchResultsMemo::ResultsUpdated(const TSearchResultNotification& aNotification)
{
    switch (aNotification.NotifyType) {
    case nttBeginFile: {
        AppendLine(aNotification.FFileName, -1, 0, int(aNotification.FFileName.size()),
                   StyleFileName);
        // The size after appending is the index of the line below the file line, where the first
        // hit will go.
        fCollapseBeginStack.push_back(
            static_cast<int>(fStupidEcontrolUseObjectsInternallyList.size()));
        break;
    }
    case nttResult: {
        // A hit beyond the set's limit was not stored, and there is nothing to open.
        const int index =
            aNotification.Result ? aNotification.Result->Index : aNotification.ResultIndex;
        if (index < 0)
            break;
        const QString prefix =
            QStringLiteral("(%1): ").arg(aNotification.Fy).leftJustified(kPrefixWidth, u' ');
        // Offset counts from 1 in the whole line; the text shown may be a piece of it.
        const int from = static_cast<int>(prefix.size()) + static_cast<int>(aNotification.Fx) - 1 -
                         aNotification.FLineTextStart;
        // With Fx 5, FLineTextStart 0 and a prefix of 10, the mark starts at column 14, the fifth
        // character of the hit's text.
        AppendLine(prefix + aNotification.FLineText, index, from,
                   from + static_cast<int>(aNotification.FFoundText.size()), StyleMarked);
        break;
    }
    case nttEndFile: {
        if (fCollapseBeginStack.empty())
            break;
        const int first = fCollapseBeginStack.back();
        fCollapseBeginStack.pop_back();
        if (static_cast<int>(fStupidEcontrolUseObjectsInternallyList.size()) > first) {
            fPendingFoldLevels.emplace_back(first - 1,
                                            SB::SC_FOLDLEVELBASE | SB::SC_FOLDLEVELHEADERFLAG);
            ScheduleFlush();
        }
        break;
    }
    }
}

TSearchResult* TSearchResultsMemo::FocusedResult() const
{
    const int line = CaretXY().y();
    if (line <= 0 || line > static_cast<int>(fStupidEcontrolUseObjectsInternallyList.size()))
        return nullptr;
    return Entry(fStupidEcontrolUseObjectsInternallyList[static_cast<size_t>(line - 1)]);
}

// The list holds indexes, not pointers, so a line that outlives its result set, or whose index is
// past the set's end, gives nullptr instead of a dangling hit.
TSearchResult* TSearchResultsMemo::Entry(int aIndex) const
{
    if (aIndex < 0 || !fResults || aIndex >= fResults->Count())
        return nullptr;
    return fResults->Items(aIndex);
}

TSearchResult* TSearchResultsMemo::FocusNextResult(bool Backwards)
{
    FlushPending();
    const int step = Backwards ? -1 : 1;
    const auto count = static_cast<int>(fStupidEcontrolUseObjectsInternallyList.size());
    auto entry = [&](int line) {
        return line >= 1 && line <= count
                   ? Entry(fStupidEcontrolUseObjectsInternallyList[static_cast<size_t>(line - 1)])
                   : nullptr;
    };
    int line = CaretXY().y() + step;
    if (!entry(line))
        line += step;
    TSearchResult* result = entry(line);
    if (!result)
        return nullptr;
    // Opens the group if it is folded, so that the caret does not land on a hidden line.
    SendScintilla(SB::SCI_ENSUREVISIBLE, static_cast<long>(line - 1));
    SetCaretXY({2, line});
    return result;
}

void TSearchResultsMemo::FoldGroup(int aLine, bool aFold)
{
    FlushPending();
    if (aLine < 1 || aLine > LineCount())
        return;
    long header = aLine - 1;
    // A hit line leads to its file line. A file line without hits has neither the flag nor a
    // parent, so the header becomes -1 and nothing is folded.
    if (!(SendScintilla(SB::SCI_GETFOLDLEVEL, header) & SB::SC_FOLDLEVELHEADERFLAG))
        header = SendScintilla(SB::SCI_GETFOLDPARENT, header);
    if (header < 0)
        return;
    // The caret would be left on a hidden line.
    if (aFold)
        SetCaretXY({1, static_cast<int>(header) + 1});
    SendScintilla(SB::SCI_FOLDLINE, header,
                  static_cast<long>(aFold ? SB::SC_FOLDACTION_CONTRACT : SB::SC_FOLDACTION_EXPAND));
}

// A line without a hit to open falls through to toggling the fold.
void TSearchResultsMemo::OpenCaretLine()
{
    FlushPending();
    const int line = CaretXY().y();
    if (TSearchResult* result = FocusedResult()) {
        if (EditorService)
            EditorService->Locate(result->FileName, result->LineNo, result->Offset,
                                  TLocateOptions());
        return;
    }
    if (line >= 1 && line <= static_cast<int>(fStupidEcontrolUseObjectsInternallyList.size()))
        SendScintilla(SB::SCI_TOGGLEFOLD, static_cast<long>(line - 1));
}

bool TSearchResultsMemo::EditCommandAccepted(int Command) const
{
    if (!IsEditModeCommand(Command))
        return false;
    // A selection within one line is accepted; one across lines is refused, as the lines next to
    // each other here need not be neighbours in the file.
    const QPoint start = SelStartXY();
    if (SelAvail() && start.y() != SelEndXY().y())
        return false;
    const QPoint caret = CaretXY();
    const int x = caret.x() - 1;
    switch (Command) {
    case SC::DeleteLastChar:
        return x != 0;
    case SC::DeleteChar:
        // At the end of a line the deletion would join it with the next: with 20 characters the
        // caret stands at x 20, which is refused.
        return x < LineLength(caret.y());
    case SC::DeleteWord:
        return x < LineLength(caret.y());
    case SC::DeleteLastWord:
        return x != 0;
    default:
        return true;
    }
}

// Outside edit mode this is the plain editor command. In edit mode the command runs here first,
// then Locate opens the hit's file and the same command runs in its buffer. On a file line it
// stops after the first step.
void TSearchResultsMemo::ExecCommand(int Command, void* Data)
{
    if (!fEditMode) {
        TceBaseCoreEditorControl::ExecCommand(Command, Data);
        return;
    }
    if (!EditCommandAccepted(Command))
        return;
    TceBaseCoreEditorControl::ExecCommand(Command, Data);
    TSearchResult* result = FocusedResult();
    if (!result || !EditorService)
        return;
    // Takes the prefix off: with a prefix of 10, caret column 11 becomes column 1 of the text.
    const int column = CaretXY().x() - PrefixLength(CaretXY().y());
    if (!EditorService->Locate(result->FileName, result->LineNo, column, TLocateOptions(loCenter)))
        return;
    setFocus();
    if (TBufferPage* buffer = EditorService->ActiveBuffer()) {
        // SetCaretY afterwards returns the caret to the hit's line if the command moved it off.
        buffer->Memo()->ExecCommand(Command, Data);
        buffer->Memo()->SetCaretY(result->LineNo);
    }
}

void TSearchResultsMemo::keyPressEvent(QKeyEvent* event)
{
    FlushPending();
    // Leaves out the keypad flag, so that arrows and Home on the keypad match the table too.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // In edit mode these keys run as numbered commands first, so that only the accepted act.
    if (fEditMode) {
        for (const TEditKey& key : kEditKeys) {
            if (key.Key == event->key() && key.Modifiers == mods) {
                ExecCommand(key.Command, nullptr);
                event->accept();
                return;
            }
        }
    }
    // Keys without a row in the table reach the base class in edit mode as well.
    TceBaseCoreEditorControl::keyPressEvent(event);
    if (fEditMode)
        return;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier)
            OpenCaretLine();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Left folds and Right unfolds, from the file line or from any hit below it.
        FoldGroup(CaretXY().y(), event->key() == Qt::Key_Left);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        viewport()->update();
        break;
    default:
        break;
    }
}

void TSearchResultsMemo::mouseDoubleClickEvent(QMouseEvent* event)
{
    FlushPending();
    TceBaseCoreEditorControl::mouseDoubleClickEvent(event);
    // In edit mode the callback is not asked at all. The base class has handled the click by now,
    // so OpenCaretLine works from the caret it left.
    if (fEditMode || (OnDblClickTakeOver && OnDblClickTakeOver()))
        return;
    OpenCaretLine();
}

void TSearchResultsMemo::mouseMoveEvent(QMouseEvent* event)
{
    TceBaseCoreEditorControl::mouseMoveEvent(event);
    if (!fEditMode)
        viewport()->setCursor(Qt::ArrowCursor);
}
