#pragma once

#include "Editor/FileEncodings.h"
#include "Editor/Snippets.h"
#include "Platform/SyntEdit/SyntAnalyzer.h"
#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/TextStorage.h"

#include <QMenu>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TBufferPageEx;
class TCoreEditorControl;
class TceCommonOptions;
class TceScrollMarksWindow;
class TceSearchFunctionality;
class TTokenJumper;

Q_MOC_INCLUDE("Editor/BufferPageEx.h")

// The property of a memo's pop-up menu naming the control it was last opened on.
inline constexpr const char* PopupComponentProperty = "PopupComponent";

// The common base of the program's memo controls: caret access counted from 1, clamped to the
// text (a remembered caret of (0, 0) or beyond the end lands on the nearest valid place).
class TceBaseCoreEditorControl : public TSyntMemo
{
    Q_OBJECT
    Q_PROPERTY(int CaretX READ CaretX WRITE SetCaretX)
    Q_PROPERTY(int CaretY READ CaretY WRITE SetCaretY)
    Q_PROPERTY(QPoint CaretXY READ CaretXY WRITE SetCaretXY)
    Q_PROPERTY(bool SelAvail READ SelAvail)
    Q_PROPERTY(QString WordAtCursor READ WordAtCursor)
    Q_PROPERTY(QMenu* PopupMenu READ PopupMenu WRITE SetPopupMenu)

public:
    explicit TceBaseCoreEditorControl(QWidget* parent = nullptr);

    int CaretX() const { return CaretXY().x(); }
    void SetCaretX(int Value);
    int CaretY() const { return CaretXY().y(); }
    void SetCaretY(int Value);
    QString WordAtCursor() const;
    // Moves the caret (-1 keeps that coordinate) and scrolls it into view, the caret line
    // centred vertically whatever Center says.
    Q_INVOKABLE void GotoXY(int X, int Y, bool Center);

    QMenu* PopupMenu() const { return fPopupMenu; }
    void SetPopupMenu(QMenu* Value) { fPopupMenu = Value; }

signals:
    // The memo's double click; the scripting name is spelled this way.
    void OnDblCLick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<QMenu> fPopupMenu;
};

enum TceStatusChangeReason
{
    cescrCaretPositionChanged,
    cescrModifiedStatusChanged,
    cescrLineEndingChanged,
    cescrEncodingChanged
};

using TceStatusChangeEvent = std::function<void(QObject* Sender, TceStatusChangeReason Event)>;
// Line from 1. The button that was pressed, the keyboard modifiers held, and whether the press
// was the second of a double click.
using TceGutterOperation = std::function<void(QObject* Sender, int Line, Qt::MouseButton Button,
                                              Qt::KeyboardModifiers Shift, bool DoubleClick)>;
// Asked for each visible line about each of the two debugger marks (the marker number,
// TSyntMemo::MarkerBreakpoint or MarkerExecutionPoint); line from 1.
using TceGutterQuery = std::function<void(int GutterObject, int Line, bool& CanShow)>;

using TceEditorHookEvent =
    std::function<void(TCoreEditorControl* Sender, int Command, void* Data, bool& Handled)>;

class TceEditorHook
{
public:
    TceEditorHookEvent OnBeforeCommand;
    TceEditorHookEvent OnAfterCommand;
    int fOriginalOwner = 0;

    // Copies the two handlers, not the tag.
    void Assign(const TceEditorHook& Source);
};

// The memo client that runs one hook's handlers.
class TSyntMemoPlugin_ : public TSyntMemoClient
{
public:
    explicit TSyntMemoPlugin_(TCoreEditorControl& aEditor) : fEditor(aEditor) {}

    void BeforeCommand(TSyntMemo& memo, int command, void* data, bool& handled) override;
    void AfterCommand(TSyntMemo& memo, int command, void* data, bool& handled) override;

    TceEditorHook* TheHook = nullptr;

private:
    TCoreEditorControl& fEditor;
};

// A control's before/after command hooks. Without an editor the collection only stores hooks
// (a language profile's templates); with one, every hook has a memo client registered with it.
class TceEditorHooks
{
public:
    explicit TceEditorHooks(TCoreEditorControl* aEditor = nullptr);
    ~TceEditorHooks();
    TceEditorHooks(const TceEditorHooks&) = delete;
    TceEditorHooks& operator=(const TceEditorHooks&) = delete;

    TceEditorHook* Add();
    int Count() const { return static_cast<int>(fItems.size()); }
    TceEditorHook* Items(int Index) const;
    void Delete(int Index);
    void Clear();

private:
    struct TEntry
    {
        std::unique_ptr<TceEditorHook> Hook;
        std::unique_ptr<TSyntMemoPlugin_> Plugin;
    };

    TCoreEditorControl* fEditor;
    std::vector<TEntry> fItems;
};

// Where the gutter learns about breakpoints and the debugger's execution point. The breakpoint
// list and the debugger service install themselves; until then nothing is shown.
class IBreakPointLookup
{
public:
    virtual ~IBreakPointLookup() = default;
    virtual bool HasBreakPoint(const QString& aFileName, int aLineNo) = 0;
};

class IExecutionPointLookup
{
public:
    virtual ~IExecutionPointLookup() = default;
    // The debugger is broken and its instruction pointer is at this file and line.
    virtual bool IsExecutionPoint(const QString& aFileName, int aLineNo) = 0;
};

// The document editor: the memo set up with its gutter marks, hooks, Tab and sync-editing
// commands, token jumping and the file encoding of its page.
class TCoreEditorControl : public TceBaseCoreEditorControl
{
    Q_OBJECT
    Q_PROPERTY(bool FileHasBOM READ FileHasBOM WRITE SetFileHasBOM)
    Q_PROPERTY(TceSnippets* Snippets READ SnippetsObject)

public:
    explicit TCoreEditorControl(QWidget* parent = nullptr);
    ~TCoreEditorControl() override;

    using TSyntMemo::ExecCommand;
    void ExecCommand(int Command, void* Data) override;
    // Tab as plain spaces, whatever the tab mode; the mode is restored even when a hook raises.
    Q_INVOKABLE void ExecTabCommand_no_smart();
    // Loads with a forced encoding (a byte order mark still wins); the next save writes no mark.
    Q_INVOKABLE void LoadFromFileEx(const QString& aFileName, int aForceEncoding);
    void LoadFromFileEx(const QString& aFileName, TceFileEncoding aForceEncoding);
    // Writes the text with the control's encoding, mark and line ends. False when the user
    // declined to save text the code page cannot hold as UTF-8.
    bool SaveToFile(const QString& aFileName);
    Q_INVOKABLE bool SelectionIsSingleLine() const;
    Q_INVOKABLE void JumpNextToken();
    Q_INVOKABLE void JumpPrevToken();
    // The distinct identifiers of the text, in order of first occurrence.
    void GetIdentifierTokens(QStringList& List);
    // The same in two steps, so that a keystroke costs no work per identifier: on the main
    // thread a copy of the text and what lists its identifiers (no styling), then on any thread
    // the distinct words of that copy.
    void IdentifierSource(QByteArray& Text, TSyntIdentifierLister& Lister);
    static QStringList DistinctIdentifiers(const QByteArray& Text,
                                           const TSyntIdentifierLister& Lister);
    Q_INVOKABLE void ConvertTabsToSpaces();

    TceFileEncoding FileEncoding() const;
    void SetFileEncoding(TceFileEncoding Value);
    bool FileHasBOM() const;
    void SetFileHasBOM(bool Value);
    TceFileFormat FileFormat() const;
    void SetFileFormat(TceFileFormat Value);

    // The option view bound to this control: its options read and write the control.
    TceCommonOptions& TheOptions() { return *fTheOptions; }
    TceEditorHooks& CommandHooks() { return *fCommandHooks; }
    // The in-editor search engine (the find bar drives it; it also highlights selected words).
    TceSearchFunctionality& SearchFunctionality() { return *fSearchFunctionality; }
    // The scroll-marks strip; null until the editor first had a search mark or error range.
    TceScrollMarksWindow* ScrollMarks() const;
    // Shows the strip when the editor has search marks or error ranges, hides it otherwise.
    void UpdateScrollMarks();

    bool GutterVisible() const { return fGutterVisible; }
    void SetGutterVisible(bool Value);
    bool LineNumbersVisible() const { return fLineNumbersVisible; }
    void SetLineNumbersVisible(bool Value);
    // The snippets Tab expands in this control; its language profile's are copied in.
    TceSnippets& Snippets() { return *fSnippets; }
    TceSnippets* SnippetsObject() const { return fSnippets.get(); }

    TceStatusChangeEvent OnStatusChanged;
    TceGutterOperation OnGutterOperation;
    TceGutterQuery OnGutterQuery;
    // The text page this control belongs to; null for controls that are not documents.
    QPointer<TBufferPageEx> UglyReferenceToBuffer_;

    // Brings the breakpoint and execution-point marks of the visible lines up to date; runs
    // before every paint, so a change shows with the next repaint.
    void UpdateGutterMarks();
    // A line background has no text colour of its own: the text of a breakpoint line and of the
    // debugger's current line gets its colour from these indicators.
    static constexpr int IndicatorBreakpointText = 10;
    static constexpr int IndicatorExecutionText = 11;
    // The line backgrounds and text colours of breakpoint lines and of the debugger's current
    // line.
    void SetLineMarkColors(const QColor& aBreakpoint, const QColor& aBreakpointText,
                           const QColor& aExecutionPoint, const QColor& aExecutionPointText);

    static void SetBreakPointLookup(IBreakPointLookup* aLookup);
    static void SetExecutionPointLookup(IExecutionPointLookup* aLookup);
    // The user's options every new editor starts with, nullptr while there are none; the
    // settings above the editor install it.
    static void SetDefaultOptionsLookup(std::function<const TceCommonOptions*()> aLookup);
    // Told about every new document editor (the editor middleware registers and styles it).
    static void SetCreationObserver(std::function<void(TCoreEditorControl*)> aObserver);

signals:
    // A click in the gutter left of the fold band; Line from 1.
    void GutterClick(int Line, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                     bool DoubleClick);

protected:
    // The identifiers of the syntax analyzer's tokens; false when the control has none.
    virtual bool AnalyzerIdentifierTokens(QStringList& List);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Gives the line's text the colour of its mark, or takes it away.
    void SetLineTextColour(int aIndicator, long aLine, bool aMarked);

    void SetupGutter();
    void StatusChanged(TceStatusChangeReason Reason);
    void CheckCoding(QByteArrayView data, TTextCoding& coding);
    // The line (from 1) of a click in the gutter left of the fold band, or 0.
    int GutterLineAt(QPoint pos) const;
    void UpdateLineNumberWidth();
    void UpdateGutterWidths();

    std::unique_ptr<TceCommonOptions> fTheOptions;
    std::unique_ptr<TceEditorHooks> fCommandHooks;
    bool fGutterVisible = true;
    bool fLineNumbersVisible = true;
    // The caret line highlight is off while the caret is on a marked line.
    bool fCaretLineGaveWay = false;
    std::unique_ptr<TceSnippets> fSnippets;
    std::unique_ptr<TTokenJumper> fTokenJumper;
    std::unique_ptr<TceSearchFunctionality> fSearchFunctionality;
    // A child of the editor, so it goes with it.
    QPointer<TceScrollMarksWindow> fScrollMarks;
    friend class TceScrollMarksWindow;
};
