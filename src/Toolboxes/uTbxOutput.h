#pragma once
// The output window: the text written through the GUI service's Write and WriteLn.
#include "Platform/uWarmHeap.h"
#include "Toolboxes/OutputConsoleMemo.h"
#include "Toolboxes/uCustomToolBox.h"

class QMenu;
class TTextStorage;

class TtbxOutput : public TCustomToolBox, public IOutputConsole
{
    Q_OBJECT
    Q_PROPERTY(TOutputConsoleMemo* Memo READ Memo)

public:
    explicit TtbxOutput(QWidget* parent = nullptr);
    ~TtbxOutput() override;

    TTextStorage* OutputLines() const { return fOutputLines; }
    TOutputConsoleMemo* Memo() const { return fMemo; }

    // Appends S at the end of the console, whatever the caret and the selection. The console
    // keeps at most MaxKeptBytes of text: beyond that the oldest lines go, and the first line
    // says so.
    void ConsoleWrite(const QString& S) override;
    void ConsoleClear() override { Clear(); }
    void ConsoleShow() override { SetToolBoxVisible(true); }
    void ConsoleTryGotoLastError() override { TryGotoLastError(); }

    static constexpr qsizetype DefaultMaxKeptBytes = 4 * 1024 * 1024;
    qsizetype MaxKeptBytes() const { return fMaxKeptBytes; }
    // At least 4 KiB; takes effect at the next write.
    void SetMaxKeptBytes(qsizetype Value);

    Q_INVOKABLE void Clear();
    // Called after a run; both are left empty on purpose: the output window does not move the
    // editor on its own, and a click on a traceback line opens its file.
    Q_INVOKABLE void TryGotoLastError();
    Q_INVOKABLE void GotoNextTraceback(bool aNext);

    QMenu* popOutput;
    QAction* actClear;
    QAction* actCopy;
    QAction* actSave;

private:
    void actCopyExecute();
    void actSaveExecute();
    // Drops the oldest whole lines down to about aKeep bytes, and says so in the first line.
    void DropOldestLines(qsizetype aKeep);
    // Counts aBytes to the current turn of the event loop; true for the turn's first write.
    bool CountTurnBytes(qsizetype aBytes);
    // The room the editor gets for the text once it is large.
    qsizetype RoomBytes(qsizetype aLength, qsizetype aBytes) const;
    void PrepareRoom();
    void TakeRoom(qsizetype aLength, qsizetype aBytes);

    TTextStorage* fOutputLines;
    qsizetype fMaxKeptBytes = DefaultMaxKeptBytes;
    // The length of the line at the top that says output was dropped, 0 while there is none.
    qsizetype fDroppedNoteLength = 0;
    // Whether the editor has the room for large output since the text was last emptied.
    bool fRoomTaken = false;
    TWarmHeapRoom fWarmRoom;
    // Bytes written in the current turn of the event loop, and what a turn is expected to write.
    qsizetype fTurnBytes = 0;
    qsizetype fTurnBytesExpected = 0;
    bool fTurnEndQueued = false;
    TOutputConsoleMemo* fMemo;
};

// The one output window while the GUI service holds it, else nullptr.
extern TtbxOutput* tbxOutput;
