#include "Editor/CoreEditorAdapter.h"

#include "Editor/BufferPageEx.h"
#include "Editor/CommonOptions.h"
#include "Editor/EditorImages.h"
#include "Editor/ScrollMarksWindow.h"
#include "Editor/SearchFunctionality.h"
#include "Editor/TokenJumper.h"
#include "Platform/DocumentDecoding.h"
#include "Platform/SyntEdit/SyntAnalyzer.h"
#include "Platform/SyntEdit/SyntCommands.h"
#include "Platform/SyntEdit/SyntPositions.h"
#include "Platform/SyntEdit/SyntSyncEdit.h"
#include "Platform/SyntEdit/TextStorage.h"
#include "Platform/uGuardedSlot.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>

namespace {

using SB = QsciScintillaBase;

constexpr int kPaddingMargin = 0;
constexpr int kLineNumberMargin = 1;
constexpr int kLineStateMargin = 2;
constexpr int kFoldMargin = 3;

// Line backgrounds that go with the breakpoint and execution-point marks; no margin shows them.
constexpr int kBreakpointLineMarker = 7;
constexpr int kExecutionLineMarker = 8;

IBreakPointLookup* gBreakPointLookup = nullptr;

std::function<const TceCommonOptions*()>& DefaultOptionsLookup()
{
    static std::function<const TceCommonOptions*()> lookup;
    return lookup;
}

IExecutionPointLookup* gExecutionPointLookup = nullptr;

std::function<void(TCoreEditorControl*)>& CreationObserver()
{
    static std::function<void(TCoreEditorControl*)> observer;
    return observer;
}

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isSurrogate();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TceBaseCoreEditorControl

TceBaseCoreEditorControl::TceBaseCoreEditorControl(QWidget* parent) : TSyntMemo(parent) {}

void TceBaseCoreEditorControl::SetCaretX(int Value)
{
    SetCaretXY({Value, CaretY()});
}

void TceBaseCoreEditorControl::SetCaretY(int Value)
{
    SetCaretXY({CaretX(), Value});
}

QString TceBaseCoreEditorControl::WordAtCursor() const
{
    return WordAtBytePos(SendScintilla(SB::SCI_GETCURRENTPOS));
}

void TceBaseCoreEditorControl::GotoXY(int X, int Y, bool Center)
{
    Q_UNUSED(Center);
    if (Y != -1)
        SetCaretY(Y);
    if (X != -1)
        SetCaretX(X);
    const long line = SendScintilla(SB::SCI_LINEFROMPOSITION, SendScintilla(SB::SCI_GETCURRENTPOS));
    SendScintilla(SB::SCI_ENSUREVISIBLE, line);
    const long visible = SendScintilla(SB::SCI_VISIBLEFROMDOCLINE, line);
    const long onScreen = SendScintilla(SB::SCI_LINESONSCREEN);
    SendScintilla(SB::SCI_SETFIRSTVISIBLELINE, std::max(0L, visible - onScreen / 2));
    // The caret line is in view now; this only scrolls sideways.
    SendScintilla(SB::SCI_SCROLLCARET);
}

void TceBaseCoreEditorControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    TSyntMemo::mouseDoubleClickEvent(event);
    emit OnDblCLick();
}

void TceBaseCoreEditorControl::contextMenuEvent(QContextMenuEvent* event)
{
    if (fPopupMenu) {
        // One menu serves every editor of a window: it asks which one opened it.
        fPopupMenu->setProperty(PopupComponentProperty, QVariant::fromValue<QObject*>(this));
        fPopupMenu->popup(event->globalPos());
        event->accept();
        return;
    }
    TSyntMemo::contextMenuEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Hooks

void TceEditorHook::Assign(const TceEditorHook& Source)
{
    OnBeforeCommand = Source.OnBeforeCommand;
    OnAfterCommand = Source.OnAfterCommand;
}

void TSyntMemoPlugin_::BeforeCommand(TSyntMemo&, int command, void* data, bool& handled)
{
    // A copy: the handler may delete its own hook.
    const TceEditorHookEvent handler = TheHook ? TheHook->OnBeforeCommand : TceEditorHookEvent();
    if (handler)
        handler(&fEditor, command, data, handled);
}

void TSyntMemoPlugin_::AfterCommand(TSyntMemo&, int command, void* data, bool& handled)
{
    const TceEditorHookEvent handler = TheHook ? TheHook->OnAfterCommand : TceEditorHookEvent();
    if (handler)
        handler(&fEditor, command, data, handled);
}

TceEditorHooks::TceEditorHooks(TCoreEditorControl* aEditor) : fEditor(aEditor) {}

TceEditorHooks::~TceEditorHooks()
{
    Clear();
}

TceEditorHook* TceEditorHooks::Add()
{
    TEntry entry;
    entry.Hook = std::make_unique<TceEditorHook>();
    if (fEditor) {
        entry.Plugin = std::make_unique<TSyntMemoPlugin_>(*fEditor);
        entry.Plugin->TheHook = entry.Hook.get();
        fEditor->AddClient(entry.Plugin.get());
    }
    fItems.push_back(std::move(entry));
    return fItems.back().Hook.get();
}

TceEditorHook* TceEditorHooks::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return fItems[static_cast<size_t>(Index)].Hook.get();
}

void TceEditorHooks::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    auto it = fItems.begin() + Index;
    if (fEditor && it->Plugin)
        fEditor->RemoveClient(it->Plugin.get());
    fItems.erase(it);
}

void TceEditorHooks::Clear()
{
    while (!fItems.empty())
        Delete(Count() - 1);
}

// ---------------------------------------------------------------------------------------------
// TCoreEditorControl

void TCoreEditorControl::SetBreakPointLookup(IBreakPointLookup* aLookup)
{
    gBreakPointLookup = aLookup;
}

void TCoreEditorControl::SetExecutionPointLookup(IExecutionPointLookup* aLookup)
{
    gExecutionPointLookup = aLookup;
}

void TCoreEditorControl::SetDefaultOptionsLookup(std::function<const TceCommonOptions*()> aLookup)
{
    DefaultOptionsLookup() = std::move(aLookup);
}

void TCoreEditorControl::SetCreationObserver(std::function<void(TCoreEditorControl*)> aObserver)
{
    CreationObserver() = std::move(aObserver);
}

TCoreEditorControl::TCoreEditorControl(QWidget* parent)
    : TceBaseCoreEditorControl(parent), fTheOptions(std::make_unique<TceCommonOptions>(this)),
      fCommandHooks(std::make_unique<TceEditorHooks>(this)),
      fSnippets(std::make_unique<TceSnippets>())
{
    SetKeyMapping(&fTheOptions->KeyMapping().KeyMapping_());
    // Options the document editor always has; the rest follow the user's option set.
    setAutoIndent(true);
    setBackspaceUnindents(true);
    SendScintilla(SB::SCI_SETSCROLLWIDTHTRACKING, 1);
    SendScintilla(SB::SCI_FOLDDISPLAYTEXTSETSTYLE, SB::SC_FOLDDISPLAYTEXT_BOXED);
    SetupGutter();

    OnSetBookmark = [](TSyntBookmark& bookmark) {
        if (bookmark.Index < 0 || bookmark.Index > 9)
            return;
        bookmark.ImageIndex = bookmark.Index - 1;
        bookmark.Hint = QStringLiteral("Bookmark ") + QString::number(bookmark.Index);
        bookmark.AllowDelete = true;
    };
    // Status observers may throw.
    connect(this, &TSyntMemo::CaretMoved, this, GuardedSlot("reporting the caret position", [this] {
                StatusChanged(cescrCaretPositionChanged);
            }));
    connect(this, &TSyntMemo::ModifiedChanged, this,
            GuardedSlot("reporting the modified state",
                        [this] { StatusChanged(cescrModifiedStatusChanged); }));
    connect(this, &QsciScintilla::textChanged, this, [this] {
        if (fTokenJumper)
            fTokenJumper->SetNeedLexing();
    });
    connect(this, &QsciScintilla::linesChanged, this, [this] { UpdateLineNumberWidth(); });
    // Zoomed line numbers need a margin of their zoomed width.
    connect(this, &QsciScintillaBase::SCN_ZOOM, this, [this] { UpdateLineNumberWidth(); });
    Lines().OnCheckCoding = [this](TTextStorage&, QByteArrayView data, TTextCoding& coding) {
        CheckCoding(data, coding);
    };
    fSearchFunctionality = std::make_unique<TceSearchFunctionality>(*this);
    connect(this, &TSyntMemo::CaretMoved, this,
            GuardedSlot("highlighting the selected word", [this] {
                if (fSearchFunctionality && fTheOptions->HiliteSelectionMatchingWords)
                    fSearchFunctionality->SelectionChanged();
            }));

    // Editors start with the user's options, whoever creates them.
    if (DefaultOptionsLookup())
        if (const TceCommonOptions* options = DefaultOptionsLookup()())
            fTheOptions->Assign(*options);

    if (CreationObserver())
        CreationObserver()(this);
}

TCoreEditorControl::~TCoreEditorControl()
{
    // Hooks unregister their clients while the memo is still whole; a running search pass stops.
    fCommandHooks.reset();
    // The strip reads the engine's marks when it paints.
    delete fScrollMarks;
    fSearchFunctionality.reset();
    SetKeyMapping(nullptr);
}

TceScrollMarksWindow* TCoreEditorControl::ScrollMarks() const
{
    return fScrollMarks;
}

void TCoreEditorControl::UpdateScrollMarks()
{
    TceScrollMarksWindow::UpdateScrollMarks(*this);
}

void TCoreEditorControl::SetupGutter()
{
    SetGutterImages(EditorImages());
    SendScintilla(SB::SCI_SETMARGINS, 4);

    SendScintilla(SB::SCI_SETMARGINTYPEN, kPaddingMargin, SB::SC_MARGIN_SYMBOL);
    SendScintilla(SB::SCI_SETMARGINMASKN, kPaddingMargin, 0L);
    SendScintilla(SB::SCI_SETMARGINWIDTHN, kPaddingMargin, 2);

    // Line numbers carry the debugger, error and bookmark marks.
    long mask = 0;
    for (int marker = MarkerBreakpoint; marker < MarkerBookmark0 + BookmarkCount; ++marker)
        mask |= 1L << marker;
    SendScintilla(SB::SCI_SETMARGINTYPEN, kLineNumberMargin, SB::SC_MARGIN_NUMBER);
    SendScintilla(SB::SCI_SETMARGINMASKN, kLineNumberMargin, mask);
    QFont numbers(QStringLiteral("Courier New"), 8);
    if (!QFontInfo(numbers).fixedPitch()) {
        numbers = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        numbers.setPointSize(8);
    }
    setMarginsFont(numbers);
    UpdateLineNumberWidth();

    SendScintilla(SB::SCI_SETMARGINTYPEN, kLineStateMargin, SB::SC_MARGIN_SYMBOL);
    SendScintilla(SB::SCI_SETMARGINMASKN, kLineStateMargin, 0L);
    SendScintilla(SB::SCI_SETMARGINWIDTHN, kLineStateMargin, 3);

    setFolding(BoxedTreeFoldStyle, kFoldMargin);
    UpdateGutterWidths();

    DefineImageMarker(MarkerBreakpoint, 9);
    DefineImageMarker(MarkerExecutionPoint, 10);
    DefineImageMarker(MarkerError, 11);
    SendScintilla(SB::SCI_MARKERDEFINE, kBreakpointLineMarker, SB::SC_MARK_BACKGROUND);
    SendScintilla(SB::SCI_MARKERDEFINE, kExecutionLineMarker, SB::SC_MARK_BACKGROUND);
    for (int indicator : {IndicatorBreakpointText, IndicatorExecutionText})
        SendScintilla(SB::SCI_INDICSETSTYLE, indicator, SB::INDIC_TEXTFORE);
    SetLineMarkColors(Qt::red, Qt::white, Qt::blue, Qt::white);
}

void TCoreEditorControl::SetLineMarkColors(const QColor& aBreakpoint, const QColor& aBreakpointText,
                                           const QColor& aExecutionPoint,
                                           const QColor& aExecutionPointText)
{
    SendScintilla(SB::SCI_MARKERSETBACK, kBreakpointLineMarker, aBreakpoint);
    SendScintilla(SB::SCI_MARKERSETBACK, kExecutionLineMarker, aExecutionPoint);
    SendScintilla(SB::SCI_INDICSETFORE, IndicatorBreakpointText, aBreakpointText);
    SendScintilla(SB::SCI_INDICSETFORE, IndicatorExecutionText, aExecutionPointText);
}

void TCoreEditorControl::SetLineTextColour(int aIndicator, long aLine, bool aMarked)
{
    const long start = SendScintilla(SB::SCI_POSITIONFROMLINE, aLine);
    const long end = SendScintilla(SB::SCI_GETLINEENDPOSITION, aLine);
    if (start >= end)
        return;
    const bool coloured = SendScintilla(SB::SCI_INDICATORVALUEAT, aIndicator, start) != 0;
    // 0 when no text has the colour.
    const long runEnd = SendScintilla(SB::SCI_INDICATOREND, aIndicator, start);
    const bool whole = coloured && runEnd >= end;
    // Text that moved onto the line (a line break typed in a marked line, lines inserted above)
    // brings the colour with it: a line without its mark loses it.
    const bool none = !coloured && (runEnd == 0 || runEnd >= end);
    if (aMarked ? whole : none)
        return;
    SendScintilla(SB::SCI_SETINDICATORCURRENT, aIndicator);
    SendScintilla(aMarked ? SB::SCI_INDICATORFILLRANGE : SB::SCI_INDICATORCLEARRANGE, start,
                  end - start);
}

void TCoreEditorControl::SetGutterVisible(bool Value)
{
    fGutterVisible = Value;
    UpdateGutterWidths();
}

void TCoreEditorControl::SetLineNumbersVisible(bool Value)
{
    fLineNumbersVisible = Value;
    UpdateLineNumberWidth();
}

void TCoreEditorControl::UpdateGutterWidths()
{
    SendScintilla(SB::SCI_SETMARGINWIDTHN, kPaddingMargin, fGutterVisible ? 2 : 0);
    SendScintilla(SB::SCI_SETMARGINWIDTHN, kLineStateMargin, fGutterVisible ? 3 : 0);
    SendScintilla(SB::SCI_SETMARGINWIDTHN, kFoldMargin, fGutterVisible ? 10 : 0);
    UpdateLineNumberWidth();
}

void TCoreEditorControl::UpdateLineNumberWidth()
{
    if (!fGutterVisible || !fLineNumbersVisible) {
        setMarginWidth(kLineNumberMargin, 0);
        return;
    }
    const int digits = std::max(2, static_cast<int>(QString::number(LineCount()).size()));
    setMarginWidth(kLineNumberMargin, QString(digits + 1, u'9'));
}

void TCoreEditorControl::StatusChanged(TceStatusChangeReason Reason)
{
    if (OnStatusChanged)
        OnStatusChanged(this, Reason);
}

void TCoreEditorControl::ExecCommand(int Command, void* Data)
{
    switch (Command) {
    case SyntCommand::Tab:
        if (SelAvail()) {
            TSyntMemo::ExecCommand(SyntCommand::BlockIndent, nullptr);
            return;
        }
        if (fSnippets->ExpandAtCaret(*this))
            return;
        break;
    case SyntCommand::ToggleSyncEditing:
        if (!SelAvail()) {
            const int range = SyncEdit().RangeAt(SendScintilla(SB::SCI_GETCURRENTPOS));
            if (range >= 0)
                SyncEdit().DeleteRange(range);
        } else {
            SyncEdit().AddRange(SendScintilla(SB::SCI_GETSELECTIONSTART),
                                SendScintilla(SB::SCI_GETSELECTIONEND));
        }
        break;
    default:
        break;
    }
    TSyntMemo::ExecCommand(Command, Data);
}

void TCoreEditorControl::ExecTabCommand_no_smart()
{
    const auto restore = qScopeGuard([this, saved = TabMode()] { SetTabMode(saved); });
    SetTabMode(tmSpaces);
    ExecCommand(SyntCommand::Tab, nullptr);
}

bool TCoreEditorControl::SelectionIsSingleLine() const
{
    if (!SelAvail())
        return false;
    return SelStartXY().y() == SelEndXY().y();
}

void TCoreEditorControl::JumpNextToken()
{
    if (!fTokenJumper)
        fTokenJumper = std::make_unique<TTokenJumper>(*this);
    fTokenJumper->JumpNextToken();
}

void TCoreEditorControl::JumpPrevToken()
{
    if (!fTokenJumper)
        fTokenJumper = std::make_unique<TTokenJumper>(*this);
    fTokenJumper->JumpPrevToken();
}

bool TCoreEditorControl::AnalyzerIdentifierTokens(QStringList& List)
{
    TSyntAnalyzer* analyzer = SyntaxAnalyzerOf(*this);
    return analyzer && analyzer->IdentifierTokens(*this, List);
}

void TCoreEditorControl::GetIdentifierTokens(QStringList& List)
{
    QStringList found;
    if (!AnalyzerIdentifierTokens(found)) {
        if (!fTokenJumper)
            fTokenJumper = std::make_unique<TTokenJumper>(*this);
        for (const auto& token : fTokenJumper->Tokens()) {
            if (!token.Text.isEmpty() && IsWordChar(token.Text[0]))
                found << token.Text;
        }
    }
    // A set of the words listed so far: a list search per token grows with the square of the
    // text.
    QSet<QString> listed(List.cbegin(), List.cend());
    listed.reserve(found.size());
    for (const QString& word : found) {
        if (!listed.contains(word)) {
            listed.insert(word);
            List << word;
        }
    }
}

void TCoreEditorControl::IdentifierSource(QByteArray& Text, TSyntIdentifierLister& Lister)
{
    TSyntAnalyzer* analyzer = SyntaxAnalyzerOf(*this);
    Lister = analyzer ? analyzer->IdentifierLister(*this) : TSyntIdentifierLister();
    if (!Lister)
        Lister = [](const QByteArray& text, QStringList& list) {
            PlainIdentifiers(text, 0, text.size(), list);
        };
    Text = AllBytes();
}

QStringList TCoreEditorControl::DistinctIdentifiers(const QByteArray& Text,
                                                    const TSyntIdentifierLister& Lister)
{
    QStringList found;
    if (Lister)
        Lister(Text, found);
    QStringList words;
    QSet<QString> listed;
    listed.reserve(found.size());
    for (const QString& word : found) {
        if (!listed.contains(word)) {
            listed.insert(word);
            words << word;
        }
    }
    return words;
}

void TCoreEditorControl::ConvertTabsToSpaces()
{
    if (isReadOnly())
        return;
    const int width = std::max(1, tabWidth());
    SendScintilla(SB::SCI_BEGINUNDOACTION);
    for (int line = 1; line <= LineCount(); ++line) {
        const QString text = LineText(line);
        if (!text.contains(u'\t'))
            continue;
        QString expanded;
        int column = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'\t') {
                const int spaces = width - column % width;
                expanded += QString(spaces, u' ');
                column += spaces;
                continue;
            }
            expanded += c;
            // Scintilla counts an astral character as one column.
            if (!c.isLowSurrogate())
                ++column;
        }
        const QByteArray bytes = expanded.toUtf8();
        SendScintilla(SB::SCI_SETTARGETSTART, SendScintilla(SB::SCI_POSITIONFROMLINE, line - 1));
        SendScintilla(SB::SCI_SETTARGETEND, SendScintilla(SB::SCI_GETLINEENDPOSITION, line - 1));
        SendScintilla(SB::SCI_REPLACETARGET, static_cast<uintptr_t>(bytes.size()),
                      bytes.constData());
    }
    SendScintilla(SB::SCI_ENDUNDOACTION);
}

TceFileEncoding TCoreEditorControl::FileEncoding() const
{
    switch (Lines().TextCoding()) {
    case tcUTF8:
        return cefeUTF8;
    case tcUnicode:
        return cefeUTF16LE;
    case tcSwapUnicode:
        return cefeUTF16BE;
    default:
        return cefeANSI;
    }
}

void TCoreEditorControl::SetFileEncoding(TceFileEncoding Value)
{
    if (Value == FileEncoding())
        return;
    static const TTextCoding codings[] = {tcAnsi, tcUTF8, tcUnicode, tcSwapUnicode};
    Lines().SetTextCoding(codings[Value]);
    SetModified(true);
    StatusChanged(cescrEncodingChanged);
}

bool TCoreEditorControl::FileHasBOM() const
{
    return !Lines().SkipSignature();
}

void TCoreEditorControl::SetFileHasBOM(bool Value)
{
    Lines().SetSkipSignature(!Value);
    SetModified(true);
    StatusChanged(cescrEncodingChanged);
}

TceFileFormat TCoreEditorControl::FileFormat() const
{
    switch (Lines().TextFormat()) {
    case tfCR:
        return ceffMac;
    case tfNL:
        return ceffUnix;
    default:
        return ceffDos;
    }
}

void TCoreEditorControl::SetFileFormat(TceFileFormat Value)
{
    if (Value == FileFormat())
        return;
    static const TTextFormat formats[] = {tfCR_NL, tfNL, tfCR};
    Lines().SetTextFormat(formats[Value]);
    SetModified(true);
    StatusChanged(cescrLineEndingChanged);
}

void TCoreEditorControl::LoadFromFileEx(const QString& aFileName, TceFileEncoding aForceEncoding)
{
    Lines().SetSkipSignature(true);
    SetFileEncoding(aForceEncoding);
    Lines().LoadFromFile(aFileName);
}

void TCoreEditorControl::LoadFromFileEx(const QString& aFileName, int aForceEncoding)
{
    if (aForceEncoding < cefeANSI || aForceEncoding > cefeUTF16BE)
        RaiseListIndexError(aForceEncoding);
    LoadFromFileEx(aFileName, static_cast<TceFileEncoding>(aForceEncoding));
}

bool TCoreEditorControl::SaveToFile(const QString& aFileName)
{
    const TceFileEncoding before = FileEncoding();
    const bool saved = Lines().SaveToFile(aFileName);
    if (FileEncoding() != before)
        StatusChanged(cescrEncodingChanged);
    return saved;
}

void TCoreEditorControl::CheckCoding(QByteArrayView data, TTextCoding& coding)
{
    if (coding != tcAnsi)
        return;
    TDocumentEncoding encoding = Lines().Encoding();
    DetectDocumentEncoding(data, encoding);
    Lines().SetEncoding(encoding);
    coding = encoding.Coding;
    Lines().SetSkipSignature(true);
}

void TCoreEditorControl::UpdateGutterMarks()
{
    const bool hasPage = !UglyReferenceToBuffer_.isNull();
    const QString fileName = hasPage ? UglyReferenceToBuffer_->FileName() : QString();
    const long first =
        SendScintilla(SB::SCI_DOCLINEFROMVISIBLE, SendScintilla(SB::SCI_GETFIRSTVISIBLELINE));
    const long last = std::min<long>(
        LineCount() - 1,
        SendScintilla(SB::SCI_DOCLINEFROMVISIBLE, SendScintilla(SB::SCI_GETFIRSTVISIBLELINE) +
                                                      SendScintilla(SB::SCI_LINESONSCREEN) + 1));
    // Whether any text has the marks' colours: without, unmarked lines need no look (this runs
    // before every paint).
    const auto coloured = [this](int indicator) {
        return SendScintilla(SB::SCI_INDICATORVALUEAT, indicator, 0L) != 0 ||
               SendScintilla(SB::SCI_INDICATOREND, indicator, 0L) != 0;
    };
    const bool breakpointColoured = coloured(IndicatorBreakpointText);
    const bool executionColoured = coloured(IndicatorExecutionText);
    for (long line = first; line <= last; ++line) {
        const int line1 = static_cast<int>(line) + 1;
        for (int marker : {MarkerBreakpoint, MarkerExecutionPoint}) {
            bool canShow = false;
            if (OnGutterQuery)
                OnGutterQuery(marker, line1, canShow);
            if (hasPage) {
                if (marker == MarkerBreakpoint)
                    canShow =
                        gBreakPointLookup && gBreakPointLookup->HasBreakPoint(fileName, line1);
                else
                    canShow = gExecutionPointLookup &&
                              gExecutionPointLookup->IsExecutionPoint(fileName, line1);
            }
            const int lineMarker =
                marker == MarkerBreakpoint ? kBreakpointLineMarker : kExecutionLineMarker;
            if (canShow || (marker == MarkerBreakpoint ? breakpointColoured : executionColoured))
                SetLineTextColour(marker == MarkerBreakpoint ? IndicatorBreakpointText
                                                             : IndicatorExecutionText,
                                  line, canShow);
            const bool shown = (SendScintilla(SB::SCI_MARKERGET, line) >> marker) & 1;
            if (canShow && !shown) {
                SendScintilla(SB::SCI_MARKERADD, line, marker);
                SendScintilla(SB::SCI_MARKERADD, line, lineMarker);
            } else if (!canShow && shown) {
                SendScintilla(SB::SCI_MARKERDELETE, line, marker);
                SendScintilla(SB::SCI_MARKERDELETE, line, lineMarker);
            }
        }
    }
    // Scintilla draws the caret line's background over a marked line's: while the caret is on
    // the debugger's line or a breakpoint's, the caret line gives way to the mark's colours.
    const long caretLine =
        SendScintilla(SB::SCI_LINEFROMPOSITION, SendScintilla(SB::SCI_GETCURRENTPOS));
    const long lineMarks = (1L << kBreakpointLineMarker) | (1L << kExecutionLineMarker);
    const bool caretOnMark = (SendScintilla(SB::SCI_MARKERGET, caretLine) & lineMarks) != 0;
    if (caretOnMark && SendScintilla(SB::SCI_GETCARETLINEVISIBLE) != 0) {
        fCaretLineGaveWay = true;
        SendScintilla(SB::SCI_SETCARETLINEVISIBLE, 0UL);
    } else if (!caretOnMark && fCaretLineGaveWay) {
        fCaretLineGaveWay = false;
        SendScintilla(SB::SCI_SETCARETLINEVISIBLE,
                      static_cast<unsigned long>(TheOptions().HiliteCurrentLine));
    }
}

void TCoreEditorControl::paintEvent(QPaintEvent* event)
{
    UpdateGutterMarks();
    TceBaseCoreEditorControl::paintEvent(event);
}

int TCoreEditorControl::GutterLineAt(QPoint pos) const
{
    long left = 0;
    for (int margin = 0; margin < kFoldMargin; ++margin)
        left += SendScintilla(SB::SCI_GETMARGINWIDTHN, margin);
    if (pos.x() < 0 || pos.x() >= left)
        return 0;
    const long height = std::max(1L, SendScintilla(SB::SCI_TEXTHEIGHT, 0L));
    const long visible = SendScintilla(SB::SCI_GETFIRSTVISIBLELINE) + pos.y() / height;
    const long line = SendScintilla(SB::SCI_DOCLINEFROMVISIBLE, visible);
    const long lastVisible = SendScintilla(SB::SCI_VISIBLEFROMDOCLINE, LineCount() - 1) +
                             SendScintilla(SB::SCI_WRAPCOUNT, LineCount() - 1) - 1;
    if (visible > lastVisible)
        return 0;
    return static_cast<int>(line) + 1;
}

void TCoreEditorControl::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int line = GutterLineAt(pos);
    if (line > 0) {
        if (OnGutterOperation)
            OnGutterOperation(this, line, event->button(), event->modifiers(), false);
        emit GutterClick(line, event->button(), event->modifiers(), false);
        event->accept();
        return;
    }
    // A right click outside the selection moves the caret there first.
    if (event->button() == Qt::RightButton) {
        const long at =
            SendScintilla(SB::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(pos.x()),
                          static_cast<long>(pos.y()));
        if (at >= 0 && (at < SendScintilla(SB::SCI_GETSELECTIONSTART) ||
                        at > SendScintilla(SB::SCI_GETSELECTIONEND)))
            SendScintilla(SB::SCI_GOTOPOS, at);
    }
    TceBaseCoreEditorControl::mousePressEvent(event);
}

void TCoreEditorControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int line = GutterLineAt(event->position().toPoint());
    if (line > 0) {
        if (OnGutterOperation)
            OnGutterOperation(this, line, event->button(), event->modifiers(), true);
        emit GutterClick(line, event->button(), event->modifiers(), true);
        event->accept();
        return;
    }
    TceBaseCoreEditorControl::mouseDoubleClickEvent(event);
}
