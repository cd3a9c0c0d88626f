#include "Toolboxes/uTbxOutput.h"

#include "Platform/uGuardedSlot.h"
#include "Platform/uPrompts.h"
#include "Services/uEditorThemes.h"
#include "Services/uSvcGUI.h"
#include "Toolboxes/OutputConsoleMemo.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <utility>

TtbxOutput* tbxOutput = nullptr;

namespace {
// Output smaller than this never costs the room for the whole limit.
constexpr qsizetype kReserveAfterBytes = 256 * 1024;
// Output that reaches this takes the room at once, even when its pages are still being touched.
constexpr qsizetype kReserveByBytes = 1024 * 1024;
} // namespace

TtbxOutput::TtbxOutput(QWidget* parent)
    : TCustomToolBox(parent), popOutput(new QMenu(this)),
      actClear(new QAction(QStringLiteral("Clear"), this)),
      actCopy(new QAction(QStringLiteral("Copy to Clipboard"), this)),
      actSave(new QAction(QStringLiteral("Save.."), this)), fMemo(new TOutputConsoleMemo(this))
{
    setObjectName(QStringLiteral("tbxOutput"));
    setWindowTitle(QStringLiteral("Output"));

    popOutput->setObjectName(QStringLiteral("popOutput"));
    actClear->setObjectName(QStringLiteral("actClear"));
    actCopy->setObjectName(QStringLiteral("actCopy"));
    actSave->setObjectName(QStringLiteral("actSave"));
    connect(actClear, &QAction::triggered, this, &TtbxOutput::Clear);
    connect(actCopy, &QAction::triggered, this, &TtbxOutput::actCopyExecute);
    connect(actSave, &QAction::triggered, this,
            GuardedSlot("saving the output", [this] { actSaveExecute(); }));
    popOutput->addAction(actClear);
    popOutput->addAction(actCopy);
    popOutput->addAction(actSave);
    popOutput->addSeparator();
    popOutput->addAction(actCloseToolbox);
    popOutput->addAction(actFocusEditor);

    fMemo->setObjectName(QStringLiteral("Memo"));
    fMemo->SetPopupMenu(popOutput);
    // Whatever was written, the saved file is UTF-8 with LF line ends.
    fOutputLines = &fMemo->Lines();
    fOutputLines->SetTextCoding(tcUTF8);
    fOutputLines->SetSkipSignature(true);
    fOutputLines->SetTextFormat(tfNL);
    setFocusProxy(fMemo);
    RegisterThemedMemo(fMemo);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fMemo);

    tbxOutput = this;
    OutputConsole = this;
}

TtbxOutput::~TtbxOutput()
{
    if (tbxOutput == this)
        tbxOutput = nullptr;
    if (OutputConsole == this)
        OutputConsole = nullptr;
}

void TtbxOutput::ConsoleWrite(const QString& S)
{
    using Sci = QsciScintillaBase;
    const QByteArray bytes = S.toUtf8();
    const qsizetype length = fMemo->SendScintilla(Sci::SCI_GETLENGTH);
    const bool turnStart = CountTurnBytes(bytes.size());
    if (length == 0)
        fRoomTaken = false;
    TakeRoom(length, bytes.size());
    fMemo->WriteUtf8(bytes);
    // Dropping the oldest lines costs about as much as writing them did. Where the output of a
    // turn of the event loop would pass the limit, the lines go with the turn's first write, as
    // many as leave room for two turns' output (down to a quarter of the limit), so that the turn
    // ends soon after instead of paying for a full turn of writes and a drop.
    const qsizetype total = length + bytes.size();
    if (total > fMaxKeptBytes) {
        DropOldestLines(fMaxKeptBytes / 2);
    } else if (turnStart && total + fTurnBytesExpected > fMaxKeptBytes) {
        DropOldestLines(std::clamp(fMaxKeptBytes - 2 * fTurnBytesExpected, fMaxKeptBytes / 4,
                                   fMaxKeptBytes / 2));
    }
    fMemo->SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE, fMemo->SendScintilla(Sci::SCI_GETLINECOUNT));
}

bool TtbxOutput::CountTurnBytes(qsizetype aBytes)
{
    // A call queued with the turn's first write runs after the turn, before the next one.
    const bool start = !fTurnEndQueued;
    if (start) {
        fTurnEndQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                fTurnEndQueued = false;
                // The largest turn of late: a turn that drops lines writes little after.
                fTurnBytesExpected =
                    std::max(std::exchange(fTurnBytes, 0), fTurnBytesExpected * 3 / 4);
            },
            Qt::QueuedConnection);
    }
    fTurnBytes += aBytes;
    return start;
}

qsizetype TtbxOutput::RoomBytes(qsizetype aLength, qsizetype aBytes) const
{
    return std::max(fMaxKeptBytes, aLength) + std::max(aBytes, kReserveAfterBytes);
}

void TtbxOutput::PrepareRoom()
{
    // The editor keeps the text and its styles in two buffers of the room's size each, and
    // allocates a little else meanwhile.
    fWarmRoom.Prepare(size_t(2 * RoomBytes(kReserveByBytes, kReserveByBytes) + kReserveByBytes));
}

void TtbxOutput::TakeRoom(qsizetype aLength, qsizetype aBytes)
{
    using Sci = QsciScintillaBase;
    // A growing text is copied to a larger buffer again and again, each copy costing all of it;
    // output that gets large gets the room for the whole limit at once instead, no more than the
    // limit and one write: the oldest lines make room for the rest. Each page of fresh room costs
    // on its first touch, so the room is taken where a worker has touched it already (prepared
    // at a clear, or when the output first gets large); output that outgrows the small buffer
    // before that waits for the worker. The editor gives its buffer back whenever the text is
    // emptied, so the room is taken again each time the text grows large.
    if (fRoomTaken || aLength + aBytes <= kReserveAfterBytes)
        return;
    if (!fWarmRoom.Ready() && aLength + aBytes <= kReserveByBytes) {
        if (fWarmRoom.Size() == 0)
            PrepareRoom();
        return;
    }
    fWarmRoom.Release();
    fMemo->SendScintilla(Sci::SCI_ALLOCATE, static_cast<uintptr_t>(RoomBytes(aLength, aBytes)));
    fRoomTaken = true;
}

void TtbxOutput::SetMaxKeptBytes(qsizetype Value)
{
    fMaxKeptBytes = std::max<qsizetype>(Value, 4096);
}

void TtbxOutput::DropOldestLines(qsizetype aKeep)
{
    using Sci = QsciScintillaBase;
    // Down to aKeep, at most half the limit, not just under it: deleting at the start moves the
    // whole text in the editor's buffer, and doing that once per half limit keeps a write's cost
    // to its own size, however much a program prints.
    const long length = fMemo->SendScintilla(Sci::SCI_GETLENGTH);
    const long wanted = length - long(aKeep);
    const long line = fMemo->SendScintilla(Sci::SCI_LINEFROMPOSITION, wanted);
    long cut = fMemo->SendScintilla(Sci::SCI_POSITIONFROMLINE, line);
    if (cut < wanted) {
        const long next = fMemo->SendScintilla(Sci::SCI_POSITIONFROMLINE, line + 1);
        // One line longer than the limit is cut inside, on a character's border.
        cut = next > wanted && next < length
                  ? next
                  : fMemo->SendScintilla(Sci::SCI_POSITIONAFTER,
                                         fMemo->SendScintilla(Sci::SCI_POSITIONBEFORE, wanted));
    }
    if (cut <= long(fDroppedNoteLength))
        return;
    const QString limit = fMaxKeptBytes >= 1024 * 1024
                              ? QStringLiteral("%1 MB").arg(fMaxKeptBytes / (1024 * 1024))
                              : QStringLiteral("%1 KB").arg(fMaxKeptBytes / 1024);
    const QByteArray note =
        QStringLiteral("*** Earlier output was dropped: the output window keeps at most %1 ***\r\n")
            .arg(limit)
            .toUtf8();
    fMemo->ReplaceLeadingText(cut, note);
    fDroppedNoteLength = note.size();
}

void TtbxOutput::Clear()
{
    fMemo->setReadOnly(false);
    fMemo->clear();
    fMemo->setReadOnly(true);
    fDroppedNoteLength = 0;
    fRoomTaken = false;
    // A clear usually comes before a run: the room for large output gets ready meanwhile.
    PrepareRoom();
}

void TtbxOutput::TryGotoLastError() {}

void TtbxOutput::GotoNextTraceback(bool) {}

void TtbxOutput::actCopyExecute()
{
    QGuiApplication::clipboard()->setText(fMemo->SelAvail() ? fMemo->SelectedText()
                                                            : fMemo->AllText());
}

void TtbxOutput::actSaveExecute()
{
    TPromptRequest request;
    request.Kind = pkSaveFile;
    request.Title = QStringLiteral("Save Contents to");
    request.Value = QStringLiteral("output.txt");
    request.Filter = QStringLiteral("*.txt|*.txt");
    request.DefaultExt = QStringLiteral("txt");
    const TPromptAnswer answer = Prompt(request);
    if (answer.Result != mrOk || answer.Files.isEmpty())
        return;
    const QString fileName = answer.Files.first();
    try {
        fOutputLines->SaveToFile(fileName);
    } catch (const std::exception& e) {
        if (GUIService)
            GUIService->ExecuteErrorDialog(QStringLiteral("Can not save to file '%1': %2")
                                               .arg(fileName, QString::fromUtf8(e.what())));
    }
}
