#pragma once

#include "Platform/ObserverList.h"
#include "Platform/SyntEdit/SyntKeyMapping.h"
#include "Platform/TColor.h"

#include <Qsci/qsciscintilla.h>

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QKeyEvent;
class TSyntMemo;
class TMemoBytesShare;
class TSyntSyncEdit;
class TTextStorage;

// A memo client is told before and after the memo executes any command. A client that sets
// `handled` in BeforeCommand stops the command: later clients and the memo's own execution are
// skipped, and no client hears AfterCommand for it.
class TSyntMemoClient
{
public:
    virtual ~TSyntMemoClient() = default;
    virtual void BeforeCommand(TSyntMemo& memo, int command, void* data, bool& handled) = 0;
    virtual void AfterCommand(TSyntMemo& memo, int command, void* data, bool& handled) = 0;
};

enum TTabMode
{
    tmSpaces,
    tmTabChar,
    tmSmartTab
};

// How the mouse and the selecting keys select: a stream of text, whole lines or a column block.
enum TSyntSelectMode
{
    msNormal,
    msLine,
    msColumn
};

// A bookmark of the memo. Its marker floats with edits; ImageIndex picks the gutter image (-1
// shows none).
struct TSyntBookmark
{
    int Index = 0;
    int ImageIndex = -1;
    QString Hint;
    bool AllowDelete = true;
    // The column the bookmark was set at, counted from 1; going to it goes back there.
    int Column = 1;
};

// The memo: a QScintilla editor that runs every edit through numbered commands, with memo
// clients around each command, and answers positions the way the program counts them: lines
// and columns from 1, columns in UTF-16 units. Every 1-based setter clamps to the text
// (line 1..LineCount, column 1..LineLength+1).
class TSyntMemo : public QsciScintilla
{
    Q_OBJECT

public:
    // Markers: the gutter marks of the debugger and of error highlighting, then one per
    // bookmark 0..9. The folding markers take 25..31.
    static constexpr int MarkerBreakpoint = 9;
    static constexpr int MarkerExecutionPoint = 10;
    static constexpr int MarkerError = 11;
    static constexpr int MarkerBookmark0 = 12;
    static constexpr int BookmarkCount = 10;
    // Indicators of synchronised editing: the range, the words being edited, the other words.
    static constexpr int IndicatorSyncRange = 12;
    static constexpr int IndicatorSyncActive = 13;
    static constexpr int IndicatorSyncInactive = 14;

    explicit TSyntMemo(QWidget* parent = nullptr);
    ~TSyntMemo() override;

    // Runs a command: the clients' BeforeCommand, the memo's own execution, their
    // AfterCommand. A client may unregister itself (or another) while it is told; an
    // unregistered client is not called again.
    virtual void ExecCommand(int command, void* data);
    Q_INVOKABLE void ExecCommand(int command) { ExecCommand(command, nullptr); }

    // A client is registered once however often it is added.
    void AddClient(TSyntMemoClient* client);
    void RemoveClient(TSyntMemoClient* client);

    TTextStorage& Lines() { return *fLines; }
    const TTextStorage& Lines() const { return *fLines; }

    // The modified flag: Scintilla's save point, or set explicitly (a changed encoding has to
    // be saved even though no text changed).
    bool Modified() const;
    void SetModified(bool value);

    TTabMode TabMode() const { return fTabMode; }
    void SetTabMode(TTabMode value);

    // The key mapping the memo's keys are looked up in; null means the component's defaults.
    // The memo does not own it, and it must outlive the memo or be replaced first.
    void SetKeyMapping(const TSyntKeyMapping* mapping);
    const TSyntKeyMapping& KeyMapping() const;
    // The keys typed so far of a two-key sequence; empty when none is pending.
    const TSyntKeyStroke& PendingKeys() const { return fPendingKeys; }

    TSyntSelectMode SelectMode() const { return fSelectMode; }
    void SetSelectMode(TSyntSelectMode value);

    // Off: every command is an undo step of its own, typing too.
    bool GroupUndo() const { return fGroupUndo; }
    void SetGroupUndo(bool value) { fGroupUndo = value; }
    // Off: Enter trims the blanks at the end of the line it leaves.
    bool KeepTrailingBlanks() const { return fKeepTrailingBlanks; }
    void SetKeepTrailingBlanks(bool value) { fKeepTrailingBlanks = value; }
    // Scintilla keeps every undo step; the limit is kept for the options only.
    int UndoLimit() const { return fUndoLimit; }
    void SetUndoLimit(int value) { fUndoLimit = value; }

    // The font and background of text that no style of the lexer sets otherwise.
    QString DefaultFontName() const { return fDefaultFontName; }
    int DefaultFontSize() const { return fDefaultFontSize; }
    void SetDefaultFont(const QString& name, int size);
    TColor DefaultColor() const { return fDefaultColor; }
    void SetDefaultColor(TColor value);

    // The view's magnification in percent of the font size (100: as set), kept between MinZoom
    // and MaxZoom. It holds across font changes; the control's own zoom keys and Ctrl+wheel
    // move it too.
    static constexpr int MinZoom = 20;
    static constexpr int MaxZoom = 400;
    int Zoom() const { return fZoom; }
    void SetZoom(int percent);

    // Whole text, length-aware (QsciScintilla::text() stops at the first NUL).
    Q_INVOKABLE QString AllText() const;
    // A copy of the text's bytes; while a TMemoBytesShare of the memo lives, the share's copy.
    QByteArray AllBytes() const;

    // Positions. Lines and columns from 1; linear character positions from 0; all in UTF-16
    // units. Byte positions are Scintilla's.
    Q_INVOKABLE int LineCount() const;
    int LineLength(int line) const;
    Q_INVOKABLE QString LineText(int line) const;
    QPoint ClampXY(QPoint xy) const;
    long BytePosOfXY(QPoint xy) const;
    QPoint XYOfBytePos(long pos) const;
    // A linear position is found through its line, so it costs the length of that line. A byte
    // position inside a character counts the whole character; a character position between the
    // halves of a surrogate pair gives the pair's first byte. Both clamp to the text.
    int CharPosOfBytePos(long pos) const;
    long BytePosOfCharPos(int charPos) const;
    int TextLength() const;
    // Drops Scintilla's index of where lines start in UTF-16 units until a linear position is
    // next asked for; a whole new text is indexed at less cost in one pass afterwards.
    void ReleaseCharacterIndex();

    QPoint CaretXY() const;
    void SetCaretXY(QPoint xy);
    int CaretPos() const;
    void SetCaretPos(int charPos);

    bool SelAvail() const;
    int SelStart() const;
    int SelLength() const;
    void SetSelection(int charStart, int charLength);
    QPoint SelStartXY() const;
    QPoint SelEndXY() const;
    void SetSelectionXY(QPoint anchor, QPoint caret);
    QString SelectedText() const;

    // The word (letters, digits, "_") touching a position; empty when there is none.
    QString WordAtBytePos(long pos) const;

    // Inserts text at the caret, replacing the selection (what command 342 does).
    Q_INVOKABLE void InsertText(const QString& text);

    // Bookmarks 0..9.
    void SetBookmark(int index, int line, int column = 1);
    void RemoveBookmark(int index);
    void ToggleBookmark(int index);
    int BookmarkLine(int index) const;
    void GotoBookmark(int index);
    TSyntBookmark& Bookmark(int index);
    // Told when a bookmark is set, so the owner can decorate it.
    std::function<void(TSyntBookmark&)> OnSetBookmark;
    // Applies a changed ImageIndex to the bookmark's marker.
    void UpdateBookmarkImage(int index);

    // Pictures of the gutter marks; markers and bookmarks index into them.
    void SetGutterImages(const QList<QPixmap>& images);
    const QList<QPixmap>& GutterImages() const { return fGutterImages; }
    void DefineImageMarker(int marker, int imageIndex);

    TSyntSyncEdit& SyncEdit() { return *fSyncEdit; }

    // Reports the last insertion or deletion through TextModified (and textChanged,
    // linesChanged) if it is not reported yet. Readers of per-line data call it first.
    void FlushTextModifications();

    // True when the key mapping runs a command for the key: the main window leaves such keys to
    // the editor.
    bool OwnsKey(QKeyEvent* event);

signals:
    void ModifiedChanged(bool modified);
    void CaretMoved();
    // A finished insertion or deletion: position and length in bytes, modificationType
    // SC_MOD_INSERTTEXT or SC_MOD_DELETETEXT with SC_PERFORMED_UNDO or SC_PERFORMED_REDO when an
    // undo or redo made it, linesAdded negative for removed lines. It arrives
    // once the change is done, at the latest when the next change starts or anyone reads per-line
    // data through FlushTextModifications.
    void TextModified(int position, int modificationType, int length, int linesAdded);
    // SetSyntaxAnalyzer gave the memo another lexer (or none), which resets its styles.
    void LexerChanged();

protected:
    // The memo's own execution of a command, after the clients were told.
    virtual void DoCommand(int command, void* data);
    // Looks a key up in the key mapping, after the keys of a pending sequence: answers the
    // command it completes (0 for none) and whether it starts or continues a sequence. With
    // consume the pending keys are updated.
    TSyntKeyMapping::TMatch TranslateKey(const QKeyEvent& event, bool consume, int& command);

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Shows the hints of the bookmarks on the gutter line under the mouse.
    bool viewportEvent(QEvent* event) override;

private:
    friend class TMemoBytesShare;

    // The font size the zoom scales, in points.
    int ZoomBaseSize() const;
    void ApplyZoom();

    struct TPendingChange
    {
        bool Pending = false;
        int Position = 0;
        int Type = 0;
        int Length = 0;
        long LinesBefore = 0;
    };

    void OnScintillaModified(int position, int modificationType, int length);
    void DoTab();
    void DoBlockIndent(int delta);
    void DoTypedChar(const QString& text);
    void DoLineBreak();
    void ChangeCase(int command);
    void ChangeCaseOfBlock(int command);
    QByteArray CaseChanged(const QByteArray& before, int command) const;
    void DoFolding(int command);
    bool DoMoreCommand(int command);
    void UpdateModified();
    // Scintilla keeps the index, once asked to, through every edit. It is built when first
    // needed: building it costs a pass over the text, which a file nobody searches is spared.
    void UseCharacterIndex() const;
    QByteArray BytesOfRange(long start, long end) const;
    // The whole text, copied into buffer when it has room and no one else holds it.
    QByteArray BytesInto(QByteArray buffer) const;
    const char* RangePointer(long start, long length) const;
    // The hints of the bookmarks on the gutter line at pos, and the gutter's part of that line.
    QString BookmarkHintAt(QPoint pos, QRect& area) const;

    std::unique_ptr<TTextStorage> fLines;
    std::unique_ptr<TSyntSyncEdit> fSyncEdit;
    TObserverList<TSyntMemoClient*> fClients;
    TTabMode fTabMode = tmSmartTab;
    const TSyntKeyMapping* fKeyMapping = nullptr;
    TSyntKeyStroke fPendingKeys;
    TSyntSelectMode fSelectMode = msNormal;
    bool fGroupUndo = true;
    bool fKeepTrailingBlanks = true;
    int fUndoLimit = 10000;
    QString fDefaultFontName;
    int fDefaultFontSize = 0;
    TColor fDefaultColor = clNone;
    int fZoom = 100;
    long fSelectionMark = -1;
    bool fForcedModified = false;
    bool fLastModified = false;
    long fLastCaretPos = 0;
    mutable bool fCharacterIndexHeld = false;
    QKeyEvent* fKeyInFlight = nullptr;
    std::array<TSyntBookmark, BookmarkCount> fBookmarks;
    QList<QPixmap> fGutterImages;
    TPendingChange fPendingChange;
    TMemoBytesShare* fBytesShare = nullptr;
};
