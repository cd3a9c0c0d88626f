#include "Editor/SearchFunctionality.h"

#include "Editor/CoreEditorAdapter.h"
#include "Platform/SyntEdit/SyntPositions.h"
#include "Utils/uAsciiSearch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using SB = QsciScintillaBase;

// How long a search from the find bar waits for its pass before it goes on in the background:
// a text of ordinary size is marked when BeginSearching returns.
constexpr int kWaitForPassMs = 50;
// Plain text is searched on the main thread up to this size.
constexpr long kSearchAtOnceBytes = 64 * 1024;
// Marks the worker hands over at a time.
constexpr size_t kBatchSize = 4096;
// While marks arrive, the memo and the strip show them at this pace.
constexpr int kShowEveryMs = 100;
// An edit during a search pass restarts it once typing pauses.
constexpr int kRestartDelayMs = 250;
// The progress is brought up to date at most this often.
constexpr int kProgressEveryMs = 50;

QString TextChangedMessage()
{
    return QStringLiteral("The text changed while it was searched; nothing was replaced.");
}

QString TooMuchWorkMessage()
{
    return QStringLiteral("The regular expression needs too much work on this text; the search "
                          "was stopped.");
}

} // namespace

// The progress of a search the caller waits for (Find Next, Replace All): nothing at first,
// then, once the search has run for a while, a window-modal progress whose Cancel ends it. The
// events it lets through are those of the progress; the memo takes no input meanwhile.
class TSearchProgress
{
public:
    TSearchProgress(TCoreEditorControl& aControl, TTextFinder& aFinder, QString aLabel,
                    qsizetype aTotal, int aShowAfterMs)
        : fControl(aControl), fFinder(aFinder), fLabel(std::move(aLabel)),
          fTotal(std::max<qsizetype>(1, aTotal)), fShowAfterMs(aShowAfterMs)
    {
        fClock.start();
        fFinder.SetStepHandler([this](qsizetype at) { return Step(at); });
    }
    ~TSearchProgress()
    {
        fFinder.SetStepHandler(nullptr);
        delete fDialog.data();
    }

    // False once the user cancelled.
    bool Step(qsizetype aAt)
    {
        if (fCancelled)
            return false;
        const qint64 now = fClock.elapsed();
        if (now < fShowAfterMs)
            return true;
        // Once shown, the dialog hears its Cancel at every step; it is redrawn less often.
        if (fDialog && now - fLastShownMs < kProgressEveryMs) {
            QCoreApplication::processEvents();
            fCancelled = !fDialog || fDialog->wasCanceled();
            return !fCancelled;
        }
        fLastShownMs = now;
        if (!fDialog) {
            fDialog = new QProgressDialog(fLabel, QStringLiteral("Cancel"), 0, 1000, &fControl);
            fDialog->setWindowTitle(QStringLiteral("Searching"));
            fDialog->setWindowModality(Qt::WindowModal);
            fDialog->setMinimumDuration(0);
            fDialog->setAutoReset(false);
            fDialog->setAutoClose(false);
            fDialog->show();
        }
        // A modal progress takes its events when its value is set.
        fDialog->setValue(int(std::clamp<qsizetype>(aAt * 1000 / fTotal, 0, 999)));
        QCoreApplication::processEvents();
        fCancelled = !fDialog || fDialog->wasCanceled();
        return !fCancelled;
    }
    bool Cancelled() const { return fCancelled; }
    bool Shown() const { return fDialog != nullptr; }

private:
    TCoreEditorControl& fControl;
    TTextFinder& fFinder;
    QString fLabel;
    qsizetype fTotal;
    int fShowAfterMs;
    QElapsedTimer fClock;
    qint64 fLastShownMs = -kProgressEveryMs;
    QPointer<QProgressDialog> fDialog;
    bool fCancelled = false;
};

// A text whose matches in UTF-8 are its own bytes: ASCII, and without case no letter that a
// character beyond ASCII folds to (the Kelvin sign to k, the long s to s).
bool IsPlainAscii(const QString& aText, bool aMatchCase)
{
    for (const QChar c : aText) {
        if (c.unicode() == 0 || c.unicode() >= 0x80 || c == u'\n' || c == u'\r')
            return false;
        if (!aMatchCase && (c.toLower() == u'k' || c.toLower() == u's'))
            return false;
    }
    return true;
}

bool IsWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isSurrogate();
}

// Whether the bytes [aStart, aEnd) of UTF-8 text stand between characters that are not word
// characters, as the decoded text would tell.
bool IsWholeWordInUtf8(const char* aData, qsizetype aSize, qsizetype aStart, qsizetype aEnd)
{
    if (aStart > 0) {
        const unsigned char before = static_cast<unsigned char>(aData[aStart - 1]);
        if (before < 0x80) {
            if (IsWordCharacter(QChar(before)))
                return false;
        } else {
            // No character is longer than four bytes.
            const qsizetype from = std::max<qsizetype>(0, aStart - 4);
            const QString decoded = Utf8ToString(aData + from, aStart - from);
            if (!decoded.isEmpty() && IsWordCharacter(decoded.back()))
                return false;
        }
    }
    if (aEnd < aSize) {
        const unsigned char after = static_cast<unsigned char>(aData[aEnd]);
        if (after < 0x80)
            return !IsWordCharacter(QChar(after));
        const QString decoded = Utf8ToString(aData + aEnd, std::min<qsizetype>(4, aSize - aEnd));
        return decoded.isEmpty() || !IsWordCharacter(decoded.front());
    }
    return true;
}

// One marking pass: the worker searches a copy of the text and hands its marks (byte ranges)
// over; the main thread takes them in steps. The worker touches nothing but this object.
class TSearchMarkPass
{
public:
    // The text is given decoded, or as bytes to decode here; bytes are needed too when the two
    // count differently, to turn positions into bytes.
    TSearchMarkPass(const TTextFinder& aFinder, QString aText, QByteArray aBytes, bool aStopAtFirst)
        : Finder(aFinder), Text(std::move(aText)), Bytes(std::move(aBytes)),
          StopAtFirst(aStopAtFirst)
    {
        Finder.SetCancelFlag(&Cancelled);
        // The worker reports to no window.
        Finder.SetStepHandler(nullptr);
    }

    void Run()
    {
        if (Text.isNull() && !Finder.Has(ftRegularExpr) && !Finder.Text().isEmpty() &&
            !Finder.Text().contains(u'\n') && !Finder.Text().contains(u'\r')) {
            if (IsPlainAscii(Finder.Text(), Finder.Has(ftCaseSensitive)))
                RunOnBytes();
            else
                RunInPieces();
            return;
        }
        const QString text = Text.isNull() ? Utf8ToString(Bytes.constData(), Bytes.size()) : Text;
        const bool sameUnits = Bytes.isEmpty() || text.size() == Bytes.size();
        qsizetype unitPos = 0;
        qsizetype bytePos = 0;
        // Matches come in order, so each conversion walks on from the last one.
        auto toByte = [&](qsizetype units) {
            if (sameUnits)
                return static_cast<long>(units);
            bytePos += Utf8OffsetOfUtf16(Bytes.constData() + bytePos, Bytes.size() - bytePos,
                                         units - unitPos);
            unitPos = units;
            return static_cast<long>(bytePos);
        };
        std::vector<TSearchMark> batch;
        batch.reserve(kBatchSize);
        const int end = static_cast<int>(text.size()) + 1;
        int at = 1;
        int s = 0;
        int e = 0;
        while (at <= end && !Cancelled.load(std::memory_order_relaxed) &&
               Finder.FindForward(text, at, end, s, e)) {
            // The start first: toByte walks forward from its last answer.
            const long start = toByte(s - 1);
            if (!Add(batch, start, toByte(e - 1)))
                break;
            // Adjacent matches both count; an empty match moves on by one character.
            at = e > s ? e : s + 1;
        }
        GaveUp = Finder.SearchFailed() && !Cancelled.load();
        Hand(batch, true);
    }

    // Plain ASCII text: its matches are its bytes in the UTF-8 text (ASCII bytes never occur
    // inside a longer character), found without decoding it; only a whole word's neighbours
    // are decoded, where they are not ASCII.
    void RunOnBytes()
    {
        const TAsciiSearcher searcher(Finder.Text().toLatin1(), Finder.Has(ftCaseSensitive));
        const bool wholeWords = Finder.Has(ftWholeWordOnly);
        const char* const data = Bytes.constData();
        const qsizetype size = Bytes.size();
        std::vector<TSearchMark> batch;
        batch.reserve(kBatchSize);
        for (qsizetype at = searcher.IndexIn(data, size, 0); at >= 0;) {
            if (Cancelled.load(std::memory_order_relaxed))
                break;
            const qsizetype end = at + searcher.Size();
            if (wholeWords && !IsWholeWordInUtf8(data, size, at, end)) {
                at = searcher.IndexIn(data, size, at + 1);
                continue;
            }
            if (!Add(batch, static_cast<long>(at), static_cast<long>(end)))
                break;
            at = searcher.IndexIn(data, size, end);
        }
        Hand(batch, true);
    }

    // Plain text, which no match spans a line break of: the bytes are decoded and searched a
    // piece of whole lines at a time, so that the text is never decoded whole and each piece is
    // searched while it is still in the processor's cache.
    void RunInPieces()
    {
        constexpr qsizetype kPiece = 256 * 1024;
        std::vector<TSearchMark> batch;
        batch.reserve(kBatchSize);
        QString piece;
        const char* const data = Bytes.constData();
        const qsizetype size = Bytes.size();
        bool stop = false;
        for (qsizetype start = 0; start < size && !stop;) {
            // The piece ends after a line break, or at the end of the text.
            qsizetype end = std::min(start + kPiece, size);
            if (end < size) {
                const void* lf = std::memchr(data + end, '\n', size_t(size - end));
                end = lf ? static_cast<const char*>(lf) - data + 1 : size;
            }
            piece = Utf8ToString(data + start, end - start);
            const bool sameUnits = piece.size() == end - start;
            qsizetype unitPos = 0;
            qsizetype bytePos = start;
            auto toByte = [&](qsizetype units) {
                if (sameUnits)
                    return static_cast<long>(start + units);
                bytePos += Utf8OffsetOfUtf16(data + bytePos, end - bytePos, units - unitPos);
                unitPos = units;
                return static_cast<long>(bytePos);
            };
            const int pieceEnd = static_cast<int>(piece.size()) + 1;
            int at = 1;
            int s = 0;
            int e = 0;
            while (at <= pieceEnd && Finder.FindForward(piece, at, pieceEnd, s, e)) {
                if (Cancelled.load(std::memory_order_relaxed)) {
                    stop = true;
                    break;
                }
                // The start first: toByte walks forward from its last answer.
                const long first = toByte(s - 1);
                if (!Add(batch, first, toByte(e - 1))) {
                    stop = true;
                    break;
                }
                at = e > s ? e : s + 1;
            }
            stop = stop || Cancelled.load(std::memory_order_relaxed);
            start = end;
        }
        GaveUp = Finder.SearchFailed() && !Cancelled.load();
        Hand(batch, true);
    }

    // Room for the marks that an earlier pass held, given before the worker starts: a hundred
    // thousand marks handed over into fresh memory cost more in page faults than their search.
    void GiveRoom(std::vector<TSearchMark>&& aRoom)
    {
        std::lock_guard lock(Lock);
        aRoom.clear();
        Pending = std::move(aRoom);
    }

    // Takes the marks handed over so far; true once the worker has ended.
    bool Take(std::vector<TSearchMark>& aInto)
    {
        std::lock_guard lock(Lock);
        // Into nothing yet, the marks move with their room, which the next pass gets back.
        if (aInto.empty())
            aInto.swap(Pending);
        else
            aInto.insert(aInto.end(), Pending.begin(), Pending.end());
        Pending.clear();
        return Finished;
    }

    bool WaitFinished(int aMs)
    {
        std::unique_lock lock(Lock);
        return Done.wait_for(lock, std::chrono::milliseconds(aMs), [this] { return Finished; });
    }

    bool IsFinished()
    {
        std::lock_guard lock(Lock);
        return Finished;
    }

    TTextFinder Finder;
    const QString Text;
    const QByteArray Bytes;
    const bool StopAtFirst;
    std::atomic<bool> Cancelled{false};
    // Written by the worker before it hands its last batch.
    bool GaveUp = false;
    // Main thread only.
    bool WordHighlight = false;
    bool MoveToFirst = false;
    QElapsedTimer Shown;
    std::thread Worker;
    // Called on the worker when marks wait to be taken and none did before, and when it ends:
    // the main thread sleeps until then instead of polling for them. Set before the worker
    // starts.
    std::function<void()> Handed;

private:
    // Adds a match to the batch and hands a full batch over; answers false when the search stops
    // at its first match.
    bool Add(std::vector<TSearchMark>& aBatch, long aStart, long aEnd)
    {
        aBatch.push_back(TSearchMark{aStart, aEnd});
        if (StopAtFirst)
            return false;
        if (aBatch.size() >= kBatchSize) {
            Hand(aBatch, false);
            aBatch.clear();
        }
        return true;
    }

    void Hand(const std::vector<TSearchMark>& aBatch, bool aLast)
    {
        bool tell = aLast;
        {
            std::lock_guard lock(Lock);
            // Marks still pending mean a call is on its way that takes these too.
            tell = tell || (Pending.empty() && !aBatch.empty());
            Pending.insert(Pending.end(), aBatch.begin(), aBatch.end());
            if (aLast) {
                Finished = true;
                Done.notify_all();
            }
        }
        if (tell && Handed)
            Handed();
    }

    std::mutex Lock;
    std::condition_variable Done;
    std::vector<TSearchMark> Pending;
    bool Finished = false;
};

TceSearchFunctionality::TceSearchFunctionality(TCoreEditorControl& Control)
    : fControl(Control), fPassTimer(std::make_unique<QTimer>()),
      fRestartTimer(std::make_unique<QTimer>())
{
    fFinder.SetOptions(0);
    QObject::connect(fPassTimer.get(), &QTimer::timeout, this, [this] { ApplyPendingMarks(); });
    fRestartTimer->setSingleShot(true);
    fRestartTimer->setInterval(kRestartDelayMs);
    QObject::connect(fRestartTimer.get(), &QTimer::timeout, this, [this] {
        if (_IsInSearchMode)
            MarkAllMatches();
    });
    fControl.SendScintilla(SB::SCI_INDICSETSTYLE, IndicatorSearchMark, SB::INDIC_STRAIGHTBOX);
    fControl.SendScintilla(SB::SCI_INDICSETALPHA, IndicatorSearchMark, 120);
    fControl.SendScintilla(SB::SCI_INDICSETOUTLINEALPHA, IndicatorSearchMark, 160);
    fControl.SendScintilla(SB::SCI_INDICSETFORE, IndicatorSearchMark, 0x9BFF9BL);
    fControl.SendScintilla(SB::SCI_INDICSETUNDER, IndicatorSearchMark, 1L);
    QObject::connect(
        &fControl, &TSyntMemo::TextModified, this,
        [this](int position, int type, int length, int) { TextModified(position, type, length); });
}

TceSearchFunctionality::~TceSearchFunctionality()
{
    CancelPass();
    ReapWorkers(true);
}

void TceSearchFunctionality::SetOption(TTextFinderOption Option, bool Value)
{
    TTextFinderOptions options = fFinder.Options() & ~FinderOption(Option);
    if (Value)
        options |= FinderOption(Option);
    fFinder.SetOptions(options);
}

const QString& TceSearchFunctionality::DecodedText()
{
    fControl.FlushTextModifications();
    if (!fTextCacheValid) {
        fTextCache = fControl.AllText();
        fTextCacheValid = true;
    }
    return fTextCache;
}

void TceSearchFunctionality::BeginSearching()
{
    _IsInSearchMode = true;
    fKeepSearchMarks = true;
    fMoveToFirstPending = fAutoMoveToFirstResult;
    MarkAllMatches();
}

void TceSearchFunctionality::FinishSearching()
{
    _IsInSearchMode = false;
    fKeepSearchMarks = false;
    fRestartTimer->stop();
    CancelPass();
    ClearSearchMarks();
    // The copy of a large text is not kept beyond the search.
    fTextCache.clear();
    fTextCacheValid = false;
    UpdateStrip();
}

void TceSearchFunctionality::MarkAllMatches()
{
    const bool moveToFirst = fMoveToFirstPending;
    fMoveToFirstPending = false;
    fRestartTimer->stop();
    CancelPass();
    ClearSearchMarks();
    fWasSuccessful = false;
    fErrorString = fFinder.ErrorString();
    if (SearchText().isEmpty() || !fFinder.IsValid()) {
        fControl.viewport()->update();
        UpdateStrip();
        emit MarkingFinished();
        return;
    }
    StartPass(fFinder, !fHiliteAll, moveToFirst, false);
    if (fPass && fPass->WaitFinished(kWaitForPassMs))
        ApplyPendingMarks();
}

void TceSearchFunctionality::StartPass(const TTextFinder& Finder, bool StopAtFirst,
                                       bool MoveToFirst, bool WordHighlight)
{
    fControl.FlushTextModifications();
    TTextFinder finder = Finder;
    finder.SetOptions(finder.Options() & ~FinderOption(ftBackward));
    // The decoded text the find bar's searches share saves the worker decoding it again; bytes
    // are copied only when positions need converting.
    QString text;
    QByteArray bytes;
    if (fTextCacheValid)
        text = fTextCache;
    if (text.isNull() || text.size() != fControl.SendScintilla(SB::SCI_GETLENGTH))
        bytes = fControl.AllBytes();
    fPass = std::make_shared<TSearchMarkPass>(finder, text, bytes, StopAtFirst);
    // The marks are cleared before every pass: their room is the new pass's.
    if (fMarks.empty())
        fPass->GiveRoom(std::exchange(fMarks, {}));
    fPass->MoveToFirst = MoveToFirst;
    fPass->WordHighlight = WordHighlight;
    // The worker wakes the main thread when it has marks; queued calls to this object die with
    // it, and it joins every worker before that.
    fPass->Handed = [this] {
        QMetaObject::invokeMethod(
            this, [this] { ApplyPendingMarks(); }, Qt::QueuedConnection);
    };
    // A small text is searched at once, so that the count it shows never depends on how soon
    // a thread gets a processor; a regular expression may be slow on any text.
    if (!finder.Has(ftRegularExpr) &&
        fControl.SendScintilla(SB::SCI_GETLENGTH) <= kSearchAtOnceBytes) {
        fPass->Run();
        return;
    }
    fPass->Worker = std::thread([pass = fPass] { pass->Run(); });
    // Only a safety net: the worker's calls bring its marks.
    fPassTimer->start(kShowEveryMs);
}

void TceSearchFunctionality::CancelPass()
{
    if (!fPass)
        return;
    fPass->Cancelled = true;
    // A regular expression is not interrupted inside one match: the worker is joined once it
    // has noticed, never waited for here.
    fRetired.push_back(fPass);
    fPass.reset();
    fPassTimer->stop();
    ReapWorkers(false);
    if (!fRetired.empty())
        fPassTimer->start(50);
}

void TceSearchFunctionality::ReapWorkers(bool Wait)
{
    for (auto it = fRetired.begin(); it != fRetired.end();) {
        if (Wait || (*it)->IsFinished()) {
            if ((*it)->Worker.joinable())
                (*it)->Worker.join();
            it = fRetired.erase(it);
        } else {
            ++it;
        }
    }
}

bool TceSearchFunctionality::IsMarking() const
{
    return fPass != nullptr;
}

void TceSearchFunctionality::ApplyPendingMarks()
{
    ReapWorkers(false);
    // An edit not yet reported would cancel the pass in the middle of taking its marks.
    fControl.FlushTextModifications();
    if (!fPass) {
        if (fRetired.empty())
            fPassTimer->stop();
        return;
    }
    const std::shared_ptr<TSearchMarkPass> pass = fPass;
    const size_t before = fMarks.size();
    const bool workerDone = pass->Take(fMarks);
    if (fMarks.size() > before) {
        if (!pass->WordHighlight)
            fWasSuccessful = true;
        if (pass->MoveToFirst) {
            pass->MoveToFirst = false;
            fControl.SendScintilla(SB::SCI_GOTOPOS, fMarks.front().Start);
        }
        FillVisibleMarks();
        // Repainting after every batch would cost more than the batches.
        if (!pass->Shown.isValid() || pass->Shown.hasExpired(kShowEveryMs)) {
            pass->Shown.start();
            fControl.viewport()->update();
            UpdateStrip();
        }
    }
    if (workerDone && fPass == pass)
        FinishPass();
}

void TceSearchFunctionality::FillVisibleMarks()
{
    if (fMarks.empty())
        return;
    // The marks must have followed the last edit before they are filled at their positions.
    fControl.FlushTextModifications();
    if (fMarks.empty())
        return;
    // Only the marks on screen are put into the memo's indicator, as it scrolls: a hundred
    // thousand fills would cost more than the search, and a mark goes on following its text
    // once it has been filled.
    const long first = fControl.SendScintilla(SB::SCI_DOCLINEFROMVISIBLE,
                                              fControl.SendScintilla(SB::SCI_GETFIRSTVISIBLELINE));
    const long last = fControl.SendScintilla(SB::SCI_DOCLINEFROMVISIBLE,
                                             fControl.SendScintilla(SB::SCI_GETFIRSTVISIBLELINE) +
                                                 fControl.SendScintilla(SB::SCI_LINESONSCREEN) + 1);
    const long from = fControl.SendScintilla(SB::SCI_POSITIONFROMLINE, first);
    const long to = fControl.SendScintilla(SB::SCI_GETLINEENDPOSITION, last);
    auto it = std::upper_bound(fMarks.begin(), fMarks.end(), from,
                               [](long p, const TSearchMark& m) { return p < m.End; });
    if (it == fMarks.end() || it->Start > to)
        return;
    fControl.SendScintilla(SB::SCI_SETINDICATORCURRENT, IndicatorSearchMark);
    // Scintilla would report every filled range as a modification; nobody needs to hear of it.
    const long eventMask = fControl.SendScintilla(SB::SCI_GETMODEVENTMASK);
    fControl.SendScintilla(SB::SCI_SETMODEVENTMASK, eventMask & ~long(SB::SC_MOD_CHANGEINDICATOR));
    for (; it != fMarks.end() && it->Start <= to; ++it) {
        if (it->End > it->Start)
            fControl.SendScintilla(SB::SCI_INDICATORFILLRANGE, it->Start, it->End - it->Start);
    }
    fControl.SendScintilla(SB::SCI_SETMODEVENTMASK, eventMask);
}

void TceSearchFunctionality::FinishPass()
{
    const std::shared_ptr<TSearchMarkPass> pass = std::move(fPass);
    if (pass->Worker.joinable())
        pass->Worker.join();
    if (fRetired.empty())
        fPassTimer->stop();
    else
        fPassTimer->start(50);
    if (pass->WordHighlight && !fMarks.empty())
        fKeepSearchMarks = true;
    if (pass->GaveUp && !pass->WordHighlight)
        fErrorString = TooMuchWorkMessage();
    fControl.viewport()->update();
    UpdateStrip();
    emit MarkingFinished();
}

void TceSearchFunctionality::ClearSearchMarks()
{
    if (fMarks.empty())
        return;
    fControl.SendScintilla(SB::SCI_SETINDICATORCURRENT, IndicatorSearchMark);
    fControl.SendScintilla(SB::SCI_INDICATORCLEARRANGE, 0L,
                           fControl.SendScintilla(SB::SCI_GETLENGTH));
    fMarks.clear();
}

void TceSearchFunctionality::UpdateStrip()
{
    fControl.UpdateScrollMarks();
}

void TceSearchFunctionality::Failed()
{
    fWasSuccessful = false;
    fLastMatchStart = -1;
    fLastMatchEnd = -1;
    if (!fMarks.empty())
        fControl.viewport()->update();
    QApplication::beep();
}

bool TceSearchFunctionality::FindFrom(int Start, int End, bool Backward)
{
    fErrorString = fFinder.ErrorString();
    if (SearchText().isEmpty())
        return false;
    const QString& text = DecodedText();
    int s = 0;
    int e = 0;
    const quint64 edits = fEditCount;
    bool found = false;
    bool cancelled = false;
    {
        TSearchProgress progress(fControl, fFinder, QStringLiteral("Searching..."), text.size(),
                                 fProgressDelayMs);
        found = Backward ? fFinder.FindBackward(text, Start, End, s, e)
                         : fFinder.FindForward(text, Start, End, s, e);
        cancelled = progress.Cancelled() || fFinder.SearchCancelled();
    }
    // An edit while the progress showed makes the positions found stale.
    if (fEditCount != edits) {
        fErrorString = TextChangedMessage();
        found = false;
    } else if (cancelled) {
        found = false;
    } else if (fFinder.SearchFailed()) {
        fErrorString = TooMuchWorkMessage();
    }
    if (!found) {
        Failed();
        return false;
    }
    fWasSuccessful = true;
    fLastMatchStart = s;
    fLastMatchEnd = e;
    const long byteStart = fControl.BytePosOfCharPos(s - 1);
    fControl.SendScintilla(SB::SCI_GOTOPOS, byteStart);
    if (fAnimateIfPossible) {
        const long byteEnd = fControl.BytePosOfCharPos(e - 1);
        fControl.SendScintilla(SB::SCI_FINDINDICATORFLASH, byteStart, byteEnd);
    }
    return true;
}

void TceSearchFunctionality::FindNext(int OverrideStart)
{
    if (SearchText().isEmpty())
        return;
    const int start = OverrideStart == -1 ? fControl.CaretPos() + 2 : OverrideStart;
    FindFrom(start, static_cast<int>(DecodedText().size()) + 1, false);
}

void TceSearchFunctionality::FindPrevious()
{
    if (SearchText().isEmpty())
        return;
    // Only matches wholly before the caret: at the very start there is none.
    FindFrom(1, fControl.CaretPos() + 1, true);
}

void TceSearchFunctionality::ReplaceNext(const QString& ReplaceText, int OverrideStart)
{
    if (SearchText().isEmpty())
        return;
    const int caret = fControl.CaretPos();
    int start = OverrideStart == -1 ? caret + 1 : OverrideStart;
    // The empty match just replaced at the caret is not taken again, or a loop of replacements
    // would never end.
    if (OverrideStart == -1 && fEmptyReplacedAt == caret) {
        int s = 0;
        int e = 0;
        if (fFinder.FindForward(DecodedText(), start, start + 1, s, e) && s == e && s == start)
            start += 1;
    }
    fEmptyReplacedAt = -1;
    FindNext(start);
    if (!fWasSuccessful)
        return;
    const long byteStart = fControl.BytePosOfCharPos(fLastMatchStart - 1);
    const long byteEnd = fControl.BytePosOfCharPos(fLastMatchEnd - 1);
    const QByteArray replacement = ReplaceText.toUtf8();
    fControl.SendScintilla(SB::SCI_SETTARGETRANGE, byteStart, byteEnd);
    fControl.SendScintilla(SB::SCI_REPLACETARGET, static_cast<unsigned long>(replacement.size()),
                           replacement.constData());
    fControl.SendScintilla(SB::SCI_GOTOPOS, byteStart + static_cast<long>(replacement.size()));
    if (fLastMatchStart == fLastMatchEnd)
        fEmptyReplacedAt = fLastMatchStart - 1 + static_cast<int>(ReplaceText.size());
}

int TceSearchFunctionality::ReplaceAll(const QString& ReplaceText)
{
    fErrorString = fFinder.ErrorString();
    if (SearchText().isEmpty())
        return 0;
    const QString text = DecodedText();
    const int end = static_cast<int>(text.size()) + 1;
    // The new text between the first and the last match is built in one pass and put in with
    // one replacement: a million matches cost one edit, and one undo step takes them back.
    QString middle;
    int count = 0;
    int first = -1;
    int copied = 0;
    int at = 1;
    int s = 0;
    int e = 0;
    // The matcher's step limits, not a clock, stop a pathological expression; a long honest run
    // shows a progress that can cancel it.
    const quint64 edits = fEditCount;
    TSearchProgress progress(fControl, fFinder, QStringLiteral("Replacing..."), text.size(),
                             fProgressDelayMs);
    while (at <= end && fFinder.FindForward(text, at, end, s, e)) {
        // The progress also hears of matches, which a plain search does not report.
        if ((count & 1023) == 1023 && !progress.Step(e))
            break;
        if (first < 0) {
            first = s - 1;
            copied = first;
        }
        middle += QStringView(text).sliced(copied, s - 1 - copied);
        middle += ReplaceText;
        copied = e - 1;
        ++count;
        at = e > s ? e : s + 1;
    }
    // Half a replacement is worse than none: a cancelled or cut run replaces nothing.
    if (progress.Cancelled() || fFinder.SearchCancelled())
        return 0;
    if (fEditCount != edits) {
        fErrorString = TextChangedMessage();
        Failed();
        return 0;
    }
    if (fFinder.SearchFailed()) {
        fErrorString = TooMuchWorkMessage();
        count = 0;
    }
    if (count == 0) {
        Failed();
        return 0;
    }
    const long byteStart = fControl.BytePosOfCharPos(first);
    const long byteEnd = fControl.BytePosOfCharPos(copied);
    const QByteArray bytes = middle.toUtf8();
    fControl.SendScintilla(SB::SCI_BEGINUNDOACTION);
    fControl.SendScintilla(SB::SCI_SETTARGETRANGE, byteStart, byteEnd);
    fControl.SendScintilla(SB::SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()),
                           bytes.constData());
    fControl.SendScintilla(SB::SCI_ENDUNDOACTION);
    fControl.SendScintilla(SB::SCI_GOTOPOS, byteStart + static_cast<long>(bytes.size()));
    fWasSuccessful = true;
    fLastMatchStart = -1;
    fLastMatchEnd = -1;
    if (_IsInSearchMode)
        MarkAllMatches();
    return count;
}

int TceSearchFunctionality::MatchCount() const
{
    return static_cast<int>(fMarks.size());
}

int TceSearchFunctionality::CurrentMatchIndex(int aCaretStrPos) const
{
    if (fMarks.empty())
        return -1;
    const long pos = fControl.BytePosOfCharPos(aCaretStrPos);
    const auto it = std::lower_bound(fMarks.begin(), fMarks.end(), pos,
                                     [](const TSearchMark& m, long p) { return m.Start < p; });
    if (it == fMarks.end())
        return -1;
    return static_cast<int>(it - fMarks.begin()) + 1;
}

void TceSearchFunctionality::TextModified(int Position, int ModificationType, int Length)
{
    ++fEditCount;
    fTextCacheValid = false;
    fTextCache.clear();
    fEmptyReplacedAt = -1;
    if (fPass) {
        // The pass searched the old text: its positions no longer hold.
        const bool word = fPass->WordHighlight;
        CancelPass();
        if (!word && _IsInSearchMode)
            fRestartTimer->start();
    } else if (_IsInSearchMode &&
               (ModificationType & (SB::SC_PERFORMED_UNDO | SB::SC_PERFORMED_REDO))) {
        // An undo or redo can bring back matches that a replace took away, or take away those
        // it made: the marks and the count are made afresh once the steps are done.
        fRestartTimer->start();
    }
    if (fMarks.empty())
        return;
    if (!fKeepSearchMarks) {
        ClearSearchMarks();
        UpdateStrip();
        return;
    }
    // Marks are sorted and do not overlap, so only those ending after the edit move.
    const long pos = Position;
    auto it = std::upper_bound(fMarks.begin(), fMarks.end(), pos,
                               [](long p, const TSearchMark& m) { return p < m.End; });
    if (ModificationType & SB::SC_MOD_INSERTTEXT) {
        for (; it != fMarks.end(); ++it) {
            if (it->Start >= pos)
                it->Start += Length;
            it->End += Length;
        }
    } else {
        const long cutEnd = pos + Length;
        auto out = it;
        for (; it != fMarks.end(); ++it) {
            TSearchMark m = *it;
            auto shift = [&](long p) { return p <= pos ? p : (p >= cutEnd ? p - Length : pos); };
            const bool emptyBefore = m.Start == m.End;
            m.Start = shift(m.Start);
            m.End = shift(m.End);
            // A mark whose text went with the deletion goes too.
            if (m.Start == m.End && !emptyBefore)
                continue;
            *out++ = m;
        }
        fMarks.erase(out, fMarks.end());
    }
    UpdateStrip();
}

void TceSearchFunctionality::SelectionChanged()
{
    if (_IsInSearchMode)
        return;
    const long selStart = fControl.SendScintilla(SB::SCI_GETSELECTIONSTART);
    const long selEnd = fControl.SendScintilla(SB::SCI_GETSELECTIONEND);
    if (selStart != selEnd) {
        const long caret = fControl.SendScintilla(SB::SCI_GETCURRENTPOS);
        const long wordStart = fControl.SendScintilla(SB::SCI_WORDSTARTPOSITION, caret, 1L);
        const long wordEnd = fControl.SendScintilla(SB::SCI_WORDENDPOSITION, caret, 1L);
        if (wordStart == selStart && wordEnd == selEnd) {
            const QString word = fControl.WordAtCursor();
            // The same word again (the selection was only reported twice) is marked already.
            if (word.compare(fHiliteWord, Qt::CaseInsensitive) == 0 && (fPass || !fMarks.empty()))
                return;
            CancelPass();
            ClearSearchMarks();
            UpdateStrip();
            fHiliteWord = word;
            StartPass(
                TTextFinder(word, FinderOption(ftWholeWordOnly) | FinderOption(ftEntireScope)),
                false, false, true);
            return;
        }
    }
    fHiliteWord.clear();
    if (fPass || !fMarks.empty()) {
        CancelPass();
        ClearSearchMarks();
        fKeepSearchMarks = false;
        fControl.viewport()->update();
        UpdateStrip();
    }
}
