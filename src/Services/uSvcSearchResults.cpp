#include "Services/uSvcSearchResults.h"

#include "Editor/BufferPage.h"
#include "Platform/DocumentDecoding.h"
#include "Platform/FileRead.h"
#include "Platform/Utf8.h"
#include "Platform/uFinalizing.h"
#include "Services/uProject.h"
#include "Services/uSearchEngine.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"
#include "Utils/uCommonFunctions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

TSearchResultsService* SearchResultsService = nullptr;

struct TvyxBaseSearchInFilesThread::TFileHits
{
    struct THit
    {
        int Line;   // from 1
        int Column; // from 0
        int Length;
        QString LineText;
        int LineTextStart;
        QString FoundText;
    };
    std::vector<THit> Hits;
    bool Counted = false; // taken up: a regular file or a buffer
    bool Stopped = false; // a stop came during the file
    bool Capped = false;  // the hit budget ran out in it
    bool TooLarge = false;
    // Taken up but it could not be opened or read: searched as empty.
    bool Unreadable = false;
    int SkippedLines = 0;
};

namespace {

using TFileOutcome = TvyxBaseSearchInFilesThread::TFileHits;
using THit = TFileOutcome::THit;

// Files above this size are not searched: every worker holds a whole file and its text.
constexpr qint64 kMaxFileSize = 32LL * 1024 * 1024;
// Workers for disk files; files above kBigFileSize are read by at most kBigFileReaders of them at
// a time in the whole program, and a worker's buffers are let go after one, so memory stays near
// kBigFileReaders big files however many workers run.
constexpr int kMaxWorkers = 8;
constexpr qint64 kBigFileSize = 4LL * 1024 * 1024;
constexpr int kBigFileReaders = 2;
// Past this many lines that a regular expression gave up on, the rest of the file goes too.
constexpr int kMaxGivenUpLinesPerFile = 20;
// The directory walk stops listing here.
constexpr int kMaxFilesListed = 1'000'000;
// Characters kept before a hit when a long line is cut.
constexpr int kContextBefore = 100;
// A batch of notifications leaves when it is this large or this old.
constexpr size_t kBatchSize = 4096;
constexpr int kBatchMs = 50;

// The hits a file may still keep: a local count, or one shared by parallel workers.
struct THitBudget
{
    std::atomic<int>* Shared = nullptr;
    int Local = 0;
    bool Take()
    {
        if (Shared)
            return Shared->fetch_sub(1, std::memory_order_relaxed) > 0;
        return Local-- > 0;
    }
};

bool IsLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// The text kept for the hits of one line: the whole line, or the last piece of a long one.
struct TLineCopy
{
    QString Text;
    int Start = 0;
};

THit MakeHit(QStringView aLine, int aLineNo, int aColumn, int aLength, TLineCopy& aLineCopy)
{
    const int max = TSearchResults::MaxLineTextKept;
    const QString found = aLine.mid(aColumn, std::min(aLength, max)).toString();
    if (aLine.size() <= max) {
        // Hits of one line share one copy of it.
        if (aLineCopy.Text.isNull())
            aLineCopy = {aLine.toString(), 0};
        return {aLineNo, aColumn, aLength, aLineCopy.Text, 0, found};
    }
    // Hits of a long line share the piece kept for an earlier one when they lie inside it: a
    // line of markup with many hits would otherwise copy a piece for each.
    if (aLineCopy.Text.isNull() || aColumn < aLineCopy.Start ||
        aColumn + std::min(aLength, max) > aLineCopy.Start + aLineCopy.Text.size()) {
        const int start = std::max(0, std::min(aColumn - kContextBefore, int(aLine.size()) - max));
        aLineCopy = {aLine.mid(start, max).toString(), start};
    }
    return {aLineNo, aColumn, aLength, aLineCopy.Text, aLineCopy.Start, found};
}

// What the character-set detector said of files that are neither ASCII nor UTF-8, by the
// file's identity and change stamps: it reads at a few megabytes a second, and an unchanged
// file reads the same again. Shared by every search and its workers; emptied when full.
class TDetectedEncodings
{
public:
    struct TKey
    {
        dev_t Device;
        ino_t Inode;
        off_t Size;
        qint64 Modified; // ns
        qint64 Changed;  // ns
        bool operator==(const TKey&) const = default;
    };

    static TKey KeyOf(const struct stat& aStat)
    {
        auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
        return {aStat.st_dev, aStat.st_ino, aStat.st_size, ns(aStat.st_mtim), ns(aStat.st_ctim)};
    }

    void Detect(const TKey& aKey, QByteArrayView aBytes, TDocumentEncoding& aEncoding)
    {
        {
            const std::lock_guard lock(fMutex);
            for (const auto& [key, encoding] : fKnown) {
                if (key == aKey) {
                    aEncoding = encoding;
                    return;
                }
            }
        }
        DetectDocumentEncoding(aBytes, aEncoding);
        const std::lock_guard lock(fMutex);
        if (fKnown.size() >= kMaxKnown)
            fKnown.clear();
        fKnown.emplace_back(aKey, aEncoding);
    }

private:
    // Few files need the detector: a list looked through costs less than a hash of them.
    static constexpr size_t kMaxKnown = 256;
    std::mutex fMutex;
    std::vector<std::pair<TKey, TDocumentEncoding>> fKnown;
};

TDetectedEncodings& DetectedEncodings()
{
    static TDetectedEncodings known;
    return known;
}

// The same for the first bytes of files that hold NUL bytes: whether they read as UTF-16.
TDetectedEncodings& DetectedSampleEncodings()
{
    static TDetectedEncodings known;
    return known;
}

// Only the first kBinarySample bytes are looked at, once the file is known to hold a NUL byte.
constexpr qsizetype kBinarySample = 64 * 1024;

// aKey names the file, whose verdict is remembered: the detector reads a PDF file's first
// bytes slower than the rest of a search reads a whole tree of small files.
bool LooksBinary(QByteArrayView aBytes, const TDetectedEncodings::TKey& aKey)
{
    const qsizetype sample = std::min<qsizetype>(aBytes.size(), kBinarySample);
    if (!std::memchr(aBytes.constData(), 0, size_t(sample)))
        return false;
    // UTF-16 text is full of NUL bytes; the editor reads it as text, so does the search.
    if (aBytes.startsWith("\xFF\xFE") || aBytes.startsWith("\xFE\xFF"))
        return false;
    // Two NUL bytes in one UTF-16 unit make a NUL character, which text does not hold; binary
    // files are full of them, and the detector need not be asked.
    for (qsizetype i = 0; i + 1 < sample; i += 2) {
        if (aBytes[i] == 0 && aBytes[i + 1] == 0)
            return true;
    }
    TDocumentEncoding encoding;
    DetectedSampleEncodings().Detect(aKey, QByteArrayView(aBytes.constData(), sample), encoding);
    return encoding.Coding != tcUnicode && encoding.Coding != tcSwapUnicode;
}

// Searches a text line by line (regular expressions) or as a whole (plain text, whose matches
// cannot contain a line break).
void SearchText(QStringView aText, const TSearchEngine& aEngine, const std::atomic<bool>& aStop,
                THitBudget& aBudget, TFileOutcome& aOut)
{
    const qsizetype size = aText.size();
    const bool lonelyCR = aText.contains(u'\r');
    auto lineEnd = [&](qsizetype from) {
        if (!lonelyCR) {
            const qsizetype at = aText.indexOf(u'\n', from);
            return at < 0 ? size : at;
        }
        qsizetype at = from;
        while (at < size && !IsLineBreak(aText[at]))
            ++at;
        return at;
    };
    auto nextLine = [&](qsizetype end) {
        if (end < size && aText[end] == u'\r' && end + 1 < size && aText[end + 1] == u'\n')
            return end + 2;
        return end + 1;
    };

    if (!aEngine.IsRegularExpr()) {
        qsizetype lineStart = 0;
        int lineNo = 1;
        qsizetype end = lineEnd(0);
        TLineCopy lineCopy;
        int length = 0;
        for (int at = aEngine.FindPlain(aText, 0, length); at >= 0;
             at = aEngine.FindPlain(aText, at + length, length)) {
            if (aStop.load(std::memory_order_relaxed)) {
                aOut.Stopped = true;
                return;
            }
            while (end < at) {
                lineStart = nextLine(end);
                end = lineEnd(lineStart);
                ++lineNo;
                lineCopy = {};
            }
            if (!aBudget.Take()) {
                aOut.Capped = true;
                return;
            }
            aOut.Hits.push_back(MakeHit(aText.mid(lineStart, end - lineStart), lineNo,
                                        int(at - lineStart), length, lineCopy));
        }
        return;
    }

    std::vector<TSearchMatch> matches;
    int lineNo = 0;
    int givenUp = 0;
    auto matchLine = [&](QStringView line) {
        matches.clear();
        if (!aEngine.FindAll(line, matches)) {
            ++givenUp;
            ++aOut.SkippedLines;
        }
        TLineCopy lineCopy;
        for (const TSearchMatch& m : matches) {
            if (!aBudget.Take()) {
                aOut.Capped = true;
                return false;
            }
            aOut.Hits.push_back(MakeHit(line, lineNo, m.Position, m.Length, lineCopy));
        }
        return true;
    };
    // Lines before the whole text's next match cannot match alone: only candidate lines are
    // matched one by one.
    // The text is checked once; each pass over it from a candidate on then costs only the part
    // it reads, and the whole search stays linear in the text.
    const bool validUtf16 = aText.isValidUtf16();
    qsizetype start = 0;
    for (;;) {
        if (aStop.load(std::memory_order_relaxed)) {
            aOut.Stopped = true;
            return;
        }
        const int candidate = aEngine.FindCandidate(aText, int(start), validUtf16);
        if (candidate == -2)
            break;
        if (candidate == -1)
            return;
        qsizetype end = lineEnd(start);
        ++lineNo;
        while (end < candidate) {
            start = nextLine(end);
            end = lineEnd(start);
            ++lineNo;
        }
        if (!matchLine(aText.mid(start, end - start)))
            return;
        start = nextLine(end);
        if (start >= size)
            return;
    }
    // Line by line from here: the whole text could not tell.
    for (; start <= size;) {
        // The stop is looked at before every line.
        if (aStop.load(std::memory_order_relaxed)) {
            aOut.Stopped = true;
            return;
        }
        const qsizetype end = lineEnd(start);
        const QStringView line = aText.mid(start, end - start);
        ++lineNo;
        if (givenUp >= kMaxGivenUpLinesPerFile)
            ++aOut.SkippedLines;
        else if (!matchLine(line))
            return;
        start = nextLine(end);
        // A line break at the end starts no line.
        if (start >= size)
            break;
    }
}

// Searches UTF-8 text without a line break other than LF for the engine's pattern bytes
// (SearchesBytes): only the lines that hold a match are decoded, for their text and columns.
void SearchUtf8Bytes(QByteArrayView aText, const TSearchEngine& aEngine,
                     const std::atomic<bool>& aStop, THitBudget& aBudget, TFileOutcome& aOut)
{
    const QByteArray& pattern = aEngine.PatternBytes();
    const char* const data = aText.data();
    const size_t size = size_t(aText.size());
    const size_t length = size_t(pattern.size());
    size_t counted = 0; // lines are counted up to here
    size_t lineStart = 0;
    size_t decodedStart = SIZE_MAX; // the line in line
    int lineNo = 1;
    QString line;
    bool asciiLine = false;
    TLineCopy lineCopy;
    for (size_t from = 0; from + length <= size;) {
        const void* found = ::memmem(data + from, size - from, pattern.constData(), length);
        if (!found)
            return;
        if (aStop.load(std::memory_order_relaxed)) {
            aOut.Stopped = true;
            return;
        }
        const size_t at = size_t(static_cast<const char*>(found) - data);
        while (const void* lf = std::memchr(data + counted, '\n', at - counted)) {
            counted = size_t(static_cast<const char*>(lf) - data) + 1;
            lineStart = counted;
            ++lineNo;
        }
        counted = at;
        if (lineStart != decodedStart) {
            decodedStart = lineStart;
            const void* lf = std::memchr(data + at, '\n', size - at);
            const size_t lineEnd = lf ? size_t(static_cast<const char*>(lf) - data) : size;
            line = QString::fromUtf8(data + lineStart, qsizetype(lineEnd - lineStart));
            asciiLine = size_t(line.size()) == lineEnd - lineStart;
            lineCopy = {};
        }
        const int column =
            asciiLine ? int(at - lineStart)
                      : int(QString::fromUtf8(data + lineStart, qsizetype(at - lineStart)).size());
        if (!aBudget.Take()) {
            aOut.Capped = true;
            return;
        }
        aOut.Hits.push_back(MakeHit(line, lineNo, column, int(length), lineCopy));
        from = at + length;
    }
}

// Searches UTF-8 text without a line break other than LF for an engine whose every match holds
// one of its required runs of bytes: only the lines that hold one are decoded and matched, the
// same way SearchText matches each line.
void SearchUtf8Lines(QByteArrayView aText, const TSearchEngine& aEngine,
                     const std::atomic<bool>& aStop, THitBudget& aBudget, TFileOutcome& aOut)
{
    const char* const data = aText.data();
    const qsizetype size = aText.size();
    qsizetype lineStart = 0; // of line lineNo; lines are counted up to here
    int lineNo = 1;
    int givenUp = 0;
    QString line;
    std::vector<TSearchMatch> matches;
    for (qsizetype from = 0; from < size;) {
        const qsizetype at = aEngine.FindRequired(data, size, from);
        if (at < 0)
            return;
        if (aStop.load(std::memory_order_relaxed)) {
            aOut.Stopped = true;
            return;
        }
        while (const void* lf = std::memchr(data + lineStart, '\n', size_t(at - lineStart))) {
            lineStart = static_cast<const char*>(lf) - data + 1;
            ++lineNo;
        }
        const void* lf = std::memchr(data + at, '\n', size_t(size - at));
        const qsizetype lineEnd = lf ? static_cast<const char*>(lf) - data : size;
        line = QString::fromUtf8(data + lineStart, lineEnd - lineStart);
        matches.clear();
        if (!aEngine.FindAll(line, matches)) {
            ++aOut.SkippedLines;
            if (++givenUp >= kMaxGivenUpLinesPerFile) {
                // The rest of the file goes too; a line break at the end starts no line.
                const QByteArrayView rest = aText.sliced(std::min(lineEnd + 1, size));
                aOut.SkippedLines +=
                    int(rest.count('\n')) + (rest.isEmpty() || rest.endsWith('\n') ? 0 : 1);
                return;
            }
        }
        TLineCopy lineCopy;
        for (const TSearchMatch& m : matches) {
            if (!aBudget.Take()) {
                aOut.Capped = true;
                return;
            }
            aOut.Hits.push_back(MakeHit(line, lineNo, m.Position, m.Length, lineCopy));
        }
        if (!lf)
            return;
        lineStart = lineEnd + 1;
        ++lineNo;
        from = lineStart;
    }
}

// What a worker keeps from file to file: buffers that keep their capacity, so that reading and
// decoding a file allocate (and fault in) no fresh memory.
struct TWorkerBuffers
{
    QByteArray Bytes;
    QString Text;
    // A file skimmed through a window that stays in the processor's cache.
    QByteArray Window;
};

enum class TReadOutcome
{
    Unreadable,  // searched as empty
    Binary,      // left after its first bytes
    CannotMatch, // read, and its bytes hold no match
    Read,
};

// Bytes read at a time once the first ones are known not to be binary: each piece is judged
// right after it arrives, while it is still in the processor's cache.
constexpr qsizetype kReadPiece = 128 * 1024;

// Whether a file may match, judged from its bytes read through a small window: most files
// cannot, and reading them into one place that stays in the cache costs much less than
// gathering them whole. Binary when its first bytes tell so; MayMatch also when its bytes
// cannot judge (NUL bytes, UTF-16) or it cannot be read, which reading it whole then handles.
enum class TSkimOutcome
{
    Binary,
    CannotMatch,
    MayMatch,
};

TSkimOutcome SkimFile(int aFd, const struct stat& aStat, const TSearchEngine& aEngine,
                      QByteArray& aWindow)
{
    const qsizetype fileSize = qsizetype(aStat.st_size);
    const qsizetype keep = aEngine.RequiredBytesSize() - 1;
    if (aWindow.size() < keep + kBinarySample)
        aWindow.resize(keep + kBinarySample);
    char* const window = aWindow.data();
    qsizetype total = 0;
    qsizetype kept = 0; // bytes of the previous piece before this one
    for (;;) {
        // The first piece is the sample that tells a binary file.
        qsizetype size = 0;
        while (size < kBinarySample) {
            const ssize_t n = ::read(aFd, window + kept + size, size_t(kBinarySample - size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return TSkimOutcome::MayMatch;
            if (n == 0)
                break;
            size += n;
            if (total + size == fileSize)
                break;
        }
        const char* const piece = window + kept;
        if (total == 0) {
            const QByteArrayView head(piece, size);
            const bool hasNul = std::memchr(piece, 0, size_t(size));
            if (hasNul && LooksBinary(head, TDetectedEncodings::KeyOf(aStat)))
                return TSkimOutcome::Binary;
            if (hasNul || head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
                return TSkimOutcome::MayMatch;
        } else if (std::memchr(piece, 0, size_t(size))) {
            return TSkimOutcome::MayMatch;
        }
        if (!aEngine.BytesCannotMatch(window, kept + size))
            return TSkimOutcome::MayMatch;
        total += size;
        if (size < kBinarySample || total == fileSize)
            return TSkimOutcome::CannotMatch;
        // A file that grew past the limit is left to the whole read, which says so.
        if (total > kMaxFileSize)
            return TSkimOutcome::MayMatch;
        // The end of this piece starts the next one: the required bytes may straddle them.
        const qsizetype valid = kept + size;
        kept = std::min(keep, valid);
        std::memmove(window, window + valid - kept, size_t(kept));
    }
}

// What one pass over a file's bytes tells, piece by piece as they arrive.
struct TByteTraits
{
    bool HasNul = false;
    bool HasCR = false;
    bool Ascii = true;

    void Scan(const char* aData, qsizetype aSize)
    {
        const char* p = aData;
        const char* const end = aData + aSize;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        const __m128i cr = _mm_set1_epi8('\r');
        __m128i special = zero;
        __m128i high = zero;
        for (; end - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            special =
                _mm_or_si128(special, _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, cr)));
            high = _mm_or_si128(high, v);
        }
        if (_mm_movemask_epi8(special)) {
            // Which of the two: rare enough to look again.
            HasNul = HasNul || std::memchr(aData, 0, size_t(p - aData));
            HasCR = HasCR || std::memchr(aData, '\r', size_t(p - aData));
        }
        Ascii = Ascii && !_mm_movemask_epi8(high);
#endif
        for (; p < end; ++p) {
            HasNul = HasNul || *p == 0;
            HasCR = HasCR || *p == '\r';
            Ascii = Ascii && !(static_cast<unsigned char>(*p) & 0x80);
        }
    }
};

// Sizes aBuffer to aSize without copying what it held when it has to grow.
template <class TBuffer> void ResizeEmptied(TBuffer& aBuffer, qsizetype aSize)
{
    if (aBuffer.capacity() < aSize) {
        // Growing in place would copy the old contents: none of them is wanted.
        const qsizetype room = std::max(aSize, aBuffer.capacity() + aBuffer.capacity() / 2);
        aBuffer = TBuffer();
        aBuffer.reserve(room);
    }
    aBuffer.resize(aSize);
}

// Reads an open regular file (of its size when opened, in aStat) into aBytes; a binary file
// only as far as it takes to tell. Each piece is looked at as it arrives for NUL bytes and for
// the bytes every match needs, so that a file that cannot match takes no further pass.
TReadOutcome ReadOpenFile(int aFd, const struct stat& aStat, const TSearchEngine& aEngine,
                          QByteArray& aBytes, TByteTraits& aTraits)
{
    const qsizetype fileSize = qsizetype(aStat.st_size);
    const qsizetype required = aEngine.RequiredBytesSize();
    // One byte more than the size tells a file that grew.
    ResizeEmptied(aBytes, fileSize + 1);
    qsizetype size = 0;
    qsizetype judged = 0;
    bool sampled = false;
    bool mayMatch = required == 0;
    aTraits = TByteTraits();
    auto judge = [&] {
        aTraits.Scan(aBytes.constData() + judged, size - judged);
        if (!mayMatch && !aTraits.HasNul) {
            // The required bytes may straddle the previous piece's end.
            const qsizetype from = std::max<qsizetype>(0, judged - (required - 1));
            mayMatch = !aEngine.BytesCannotMatch(aBytes.constData() + from, size - from);
        }
        judged = size;
    };
    TReadOutcome outcome = TReadOutcome::Read;
    for (;;) {
        if (size == aBytes.size()) {
            if (size > kMaxFileSize) {
                outcome = TReadOutcome::Unreadable;
                break;
            }
            aBytes.resize(std::min<qsizetype>(2 * size, kMaxFileSize + 1));
        }
        // The first bytes alone first: a binary file is not read on.
        const qsizetype room = sampled ? std::min(aBytes.size() - size, kReadPiece)
                                       : std::min(aBytes.size(), kBinarySample) - size;
        const ssize_t n = ::read(aFd, aBytes.data() + size, size_t(room));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            outcome = TReadOutcome::Unreadable;
            break;
        }
        if (n == 0)
            break;
        size += n;
        if (!sampled && (size >= kBinarySample || size == fileSize)) {
            sampled = true;
            const QByteArrayView head(aBytes.constData(), std::min(size, kBinarySample));
            if (std::memchr(head.data(), 0, size_t(head.size())) &&
                LooksBinary(head, TDetectedEncodings::KeyOf(aStat))) {
                outcome = TReadOutcome::Binary;
                break;
            }
            // UTF-16 holds ASCII characters as other bytes than themselves.
            if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
                mayMatch = true;
        }
        if (sampled)
            judge();
        // The file as far as its size when opened; /proc's files say 0 and are read to the end.
        if (size == fileSize && fileSize > 0)
            break;
    }
    if (outcome != TReadOutcome::Read) {
        aBytes.resize(0);
        return outcome;
    }
    // A file that shrank before its first bytes were sampled is not judged.
    if (!sampled)
        mayMatch = true;
    if (judged < size)
        judge();
    aBytes.resize(size);
    return mayMatch || aTraits.HasNul ? TReadOutcome::Read : TReadOutcome::CannotMatch;
}

// Decodes into aText, reusing its room.
void DecodeInto(QString& aText, QStringConverter::Encoding aEncoding, QByteArrayView aBytes)
{
    QStringDecoder decoder(aEncoding, QStringConverter::Flag::Stateless |
                                          QStringConverter::Flag::ConvertInitialBom);
    ResizeEmptied(aText, decoder.requiredSpace(aBytes.size()));
    const QChar* end = decoder.appendToBuffer(aText.data(), aBytes);
    aText.resize(end - aText.constData());
}

// Lets at most kBigFileReaders workers hold a big file at once.
class TBigFileGate
{
public:
    void Enter()
    {
        std::unique_lock lock(fMutex);
        fFree.wait(lock, [this] { return fInside < kBigFileReaders; });
        ++fInside;
    }
    void Leave()
    {
        {
            const std::lock_guard lock(fMutex);
            --fInside;
        }
        fFree.notify_one();
    }

private:
    std::mutex fMutex;
    std::condition_variable fFree;
    int fInside = 0;
};

TBigFileGate& BigFileGate()
{
    static TBigFileGate gate;
    return gate;
}

// A worker's turn at a big file: its buffers are let go when the turn ends.
class TBigFileTurn
{
public:
    explicit TBigFileTurn(TWorkerBuffers& aBuffers) : fBuffers(aBuffers) { BigFileGate().Enter(); }
    ~TBigFileTurn()
    {
        fBuffers = TWorkerBuffers();
        BigFileGate().Leave();
    }
    TBigFileTurn(const TBigFileTurn&) = delete;
    TBigFileTurn& operator=(const TBigFileTurn&) = delete;

private:
    TWorkerBuffers& fBuffers;
};

void SearchDiskFile(const TvyxBaseSearchInFilesThread::TSearchSource& aSource,
                    const TSearchEngine& aEngine, const std::atomic<bool>& aStop,
                    THitBudget& aBudget, TWorkerBuffers& aBuffers, TFileOutcome& aOut)
{
    const QByteArray native = QFile::encodeName(aSource.FileName);
    struct stat st;
    // Only regular files: opening a FIFO blocks, a device never ends. The folder walk lists
    // regular files only, and the check after opening catches one swapped since.
    if (!aSource.Listed) {
        if (::stat(native.constData(), &st) != 0) {
            // A file of the list that is gone or out of reach.
            aOut.Counted = true;
            aOut.Unreadable = true;
            return;
        }
        if (!S_ISREG(st.st_mode))
            return;
        if (st.st_size > kMaxFileSize) {
            aOut.Counted = true;
            aOut.TooLarge = true;
            return;
        }
    }
    // O_NONBLOCK: a FIFO swapped in since must not block the open.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A listed file gone since is not taken up; one that cannot be opened is searched as
        // empty.
        aOut.Counted = !(aSource.Listed && (errno == ENOENT || errno == ENOTDIR));
        aOut.Unreadable = aOut.Counted;
        return;
    }
    const auto close = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &st) != 0) {
        aOut.Counted = true;
        aOut.Unreadable = true;
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        aOut.Counted = !aSource.Listed;
        return;
    }
    aOut.Counted = true;
    if (st.st_size > kMaxFileSize) {
        aOut.TooLarge = true;
        return;
    }
    // A file that fits in the first piece is read whole at once.
    if (aEngine.RequiredBytesSize() > 0 && st.st_size > kBinarySample) {
        switch (SkimFile(fd, st, aEngine, aBuffers.Window)) {
        case TSkimOutcome::Binary:
        case TSkimOutcome::CannotMatch:
            return;
        case TSkimOutcome::MayMatch:
            if (::lseek(fd, 0, SEEK_SET) != 0)
                return;
            break;
        }
    }
    std::optional<TBigFileTurn> bigFileTurn;
    if (st.st_size > kBigFileSize)
        bigFileTurn.emplace(aBuffers);

    QByteArray& bytes = aBuffers.Bytes;
    TByteTraits traits;
    const TReadOutcome read = ReadOpenFile(fd, st, aEngine, bytes, traits);
    const bool hasNul = traits.HasNul;
    aOut.Unreadable = read == TReadOutcome::Unreadable;
    if (read != TReadOutcome::Read || bytes.isEmpty())
        return;
    if (hasNul && LooksBinary(bytes, TDetectedEncodings::KeyOf(st)))
        return;
    // ASCII and valid UTF-8 without other line breaks than LF: a plain ASCII pattern is
    // looked for in the bytes themselves.
    const bool ascii = traits.Ascii;
    if (aEngine.SearchesBytes() && !aEngine.PatternBytes().contains('\n') && !hasNul &&
        !bytes.startsWith("\xEF\xBB\xBF") && !traits.HasCR &&
        (ascii || FindInvalidUtf8(bytes) < 0)) {
        SearchUtf8Bytes(bytes, aEngine, aStop, aBudget, aOut);
        return;
    }
    // The same for the runs of bytes every match holds: lines without one are not decoded.
    if (aEngine.RequiredBytesSize() > 0 && !aEngine.RequiredBytesHoldLineBreak() && !hasNul &&
        !bytes.startsWith("\xEF\xBB\xBF") && !traits.HasCR &&
        (ascii || FindInvalidUtf8(bytes) < 0)) {
        SearchUtf8Lines(bytes, aEngine, aStop, aBudget, aOut);
        return;
    }
    // Plain ASCII reads the same in every encoding the detector could choose for it.
    if (ascii) {
        DecodeInto(aBuffers.Text, QStringConverter::Latin1, bytes);
    } else if (!hasNul && !bytes.startsWith("\xEF\xBB\xBF") && FindInvalidUtf8(bytes) < 0) {
        // Valid UTF-8 is read as such: asking the detector about every such file cost more
        // than all the matching.
        DecodeInto(aBuffers.Text, QStringConverter::Utf8, bytes);
    } else {
        const TDetectedEncodings::TKey key = TDetectedEncodings::KeyOf(st);
        const TDecodedDocument decoded =
            DecodeDocumentBytes(bytes, TDocumentEncoding(),
                                [&key](QByteArrayView aBytes, TDocumentEncoding& aEncoding) {
                                    DetectedEncodings().Detect(key, aBytes, aEncoding);
                                });
        DecodeInto(aBuffers.Text, QStringConverter::Utf8, decoded.Utf8);
    }
    SearchText(aBuffers.Text, aEngine, aStop, aBudget, aOut);
}

void SearchSource(const TvyxBaseSearchInFilesThread::TSearchSource& aSource,
                  const TSearchEngine& aEngine, const std::atomic<bool>& aStop, THitBudget& aBudget,
                  TWorkerBuffers& aBuffers, TFileOutcome& aOut)
{
    if (aSource.FromBuffer) {
        aOut.Counted = true;
        SearchText(aSource.Text, aEngine, aStop, aBudget, aOut);
        return;
    }
    SearchDiskFile(aSource, aEngine, aStop, aBudget, aBuffers, aOut);
}

void LowerPriority()
{
    ::setpriority(PRIO_PROCESS, ::gettid(), 1);
}

// Whether a file mask matches a name, ignoring case: "*" any run, "?" one character.
bool MaskMatches(QStringView aMask, QStringView aName)
{
    qsizetype m = 0, n = 0, starM = -1, starN = 0;
    while (n < aName.size()) {
        if (m < aMask.size() &&
            (aMask[m] == u'?' || aMask[m].toCaseFolded() == aName[n].toCaseFolded())) {
            ++m;
            ++n;
        } else if (m < aMask.size() && aMask[m] == u'*') {
            starM = m++;
            starN = n;
        } else if (starM >= 0) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < aMask.size() && aMask[m] == u'*')
        ++m;
    return m == aMask.size();
}

// Workers for a search: one per processor the load average leaves free, but at least half the
// processors, up to four. The load average trails by a minute and counts the searches just
// made; a search of a large tree given one worker on a busy machine waited on it alone, while
// a few workers take their fair share of the processors and end the search sooner. More than
// the free processors only share the same ones, and handing files among them costs time.
int FreeProcessors()
{
    const int processors = std::clamp(QThread::idealThreadCount(), 1, kMaxWorkers);
    const int least = std::clamp(processors / 2, 1, 4);
    double load = 0;
    if (::getloadavg(&load, 1) != 1)
        return processors;
    return std::clamp(int(std::lround(processors - load)), least, processors);
}

QString FinalStatus(int aFiles, int aCount)
{
    return QStringLiteral("Finished searching.(%1 files, %2 results)").arg(aFiles).arg(aCount);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TSearchResult, TSearchResults

TSearchResult::TSearchResult(const QString& FN, const QString& S, const QString& FT, int X, int Y)
    : LineNo(Y), Offset(X), FileName(FN), LineText(S), FoundText(FT)
{}

TSearchResults::TSearchResults(const TSearchSettings& aSettings)
    : fName(aSettings.SearchStr), fSettings(aSettings)
{}

TSearchResults::~TSearchResults() = default;

TSearchResult* TSearchResults::Add(const QString& Fn, const QString& S, const QString& Ft, int X,
                                   int Y)
{
    return Items(AddHit(Fn, S, 0, X, Y, Ft));
}

int TSearchResults::AddHit(const QString& aFileName, const QString& aLineText, int aLineTextStart,
                           int aOffset, int aLineNo, const QString& aFoundText)
{
    auto same = [](const QString& a, const QString& b) {
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    };
    if (fFileNames.empty() || !same(fFileNames.back(), aFileName))
        fFileNames.push_back(aFileName);
    const int file = int(fFileNames.size()) - 1;
    // Hits on one line share its text.
    int line = -1;
    if (!fHits.empty()) {
        const THitRecord& last = fHits.back();
        if (last.File == file && last.LineNo == aLineNo && last.LineTextStart == aLineTextStart &&
            same(fTexts[size_t(last.Line)], aLineText))
            line = last.Line;
    }
    if (line < 0) {
        fTexts.push_back(aLineText);
        line = int(fTexts.size()) - 1;
    }
    int found = -1;
    const qsizetype at = qsizetype(aOffset) - 1 - aLineTextStart;
    if (at < 0 || at + aFoundText.size() > aLineText.size() ||
        QStringView(aLineText).mid(at, aFoundText.size()) != aFoundText) {
        fTexts.push_back(aFoundText);
        found = int(fTexts.size()) - 1;
    }
    fHits.push_back({file, line, aLineNo, aOffset, aLineTextStart, int(aFoundText.size()), found});
    return int(fHits.size()) - 1;
}

TSearchResult* TSearchResults::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    if (fMade.size() <= size_t(Index))
        fMade.resize(fHits.size());
    std::unique_ptr<TSearchResult>& made = fMade[size_t(Index)];
    if (!made) {
        const THitRecord& r = fHits[size_t(Index)];
        const QString& line = fTexts[size_t(r.Line)];
        const QString found = r.Found >= 0
                                  ? fTexts[size_t(r.Found)]
                                  : line.mid(r.Offset - 1 - r.LineTextStart, r.FoundLength);
        made = std::make_unique<TSearchResult>(fFileNames[size_t(r.File)], line, found, r.Offset,
                                               r.LineNo);
        made->LineTextStart = r.LineTextStart;
        made->Index = Index;
    }
    return made.get();
}

void TSearchResults::UpdateLineNumbers(const QString& aFileName, int aFirstLine, int aCount,
                                       bool isDeleted)
{
    auto moved = [&](int aLine) {
        if (!isDeleted)
            return aLine >= aFirstLine ? aLine + aCount : aLine;
        if (aLine > aFirstLine + aCount - 1)
            return aLine - aCount;
        return aLine >= aFirstLine ? 0 : aLine;
    };
    std::vector<bool> sameFile(fFileNames.size());
    for (size_t i = 0; i < fFileNames.size(); ++i)
        sameFile[i] = SameFileName(fFileNames[i], aFileName);
    for (size_t i = 0; i < fHits.size(); ++i) {
        THitRecord& r = fHits[i];
        if (!sameFile[size_t(r.File)])
            continue;
        r.LineNo = moved(r.LineNo);
        if (i < fMade.size() && fMade[i])
            fMade[i]->LineNo = moved(fMade[i]->LineNo);
    }
}

void TSearchResults::StopSearching()
{
    if (fThread)
        fThread->Terminate();
}

void TSearchResults::FinishSearch()
{
    fIsSearchInProgress = false;
    if (OnSearchFinish)
        OnSearchFinish(this);
}

void TSearchResults::SetStatusText(const QString& Value)
{
    fStatusText = Value;
    emit StatusTextChanged(Value);
}

void TSearchResults::SetFilesSearched(int aCount)
{
    fFilesSearched = aCount;
    emit ProgressChanged();
}

void TSearchResults::SetThread(TvyxBaseSearchInFilesThread* Value)
{
    fThread = Value;
}

// ---------------------------------------------------------------------------------------------
// TSearchResultsService

TSearchResultsService::TSearchResultsService()
    : TCustomIDEService(QStringLiteral("TSearchResultsService"))
{}

TSearchResultsService::~TSearchResultsService()
{
    Finalize();
}

void TSearchResultsService::Finalize()
{
    // The workers never wait for the main thread, so each join ends; their queued calls die
    // with the thread objects.
    for (const auto& results : fItems) {
        if (TvyxBaseSearchInFilesThread* thread = results->Thread()) {
            thread->Terminate();
            thread->wait();
            results->SetThread(nullptr);
            delete thread;
        }
    }
}

TSearchResults* TSearchResultsService::NewResults(const TSearchSettings& aSettings)
{
    fItems.push_back(std::make_unique<TSearchResults>(aSettings));
    TSearchResults* results = fItems.back().get();
    if (AddResultsPageHook)
        AddResultsPageHook(results);
    return results;
}

TSearchResults* TSearchResultsService::Results(int Index) const
{
    if (Index < 0 || Index >= ResultsCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return fItems[size_t(Index)].get();
}

TSearchResults* TSearchResultsService::StartSearch(const TSearchSettings& aSettings,
                                                   bool aCurrentDocumentOnly)
{
    TvyxBaseSearchInFilesThread* thread = nullptr;
    switch (aSettings.SearchType) {
    case stInEditors: {
        auto* editors = new TvyxSearchInEditorsThread;
        editors->SetCurrentDocumentOnly(aCurrentDocumentOnly);
        thread = editors;
        break;
    }
    case stInProject:
        thread = new TvyxSearchInProjectThread;
        break;
    case stInDirectories:
        thread = new TvyxSearchDirectoriesThread;
        break;
    }
    thread->SetSearchSettings(aSettings);
    thread->Resume();
    return thread->Results();
}

void TSearchResultsService::ResultsUpdated(const TSearchResultNotification& aNotification)
{
    if (ResultsUpdatedHook)
        ResultsUpdatedHook(aNotification);
}

// ---------------------------------------------------------------------------------------------
// TvyxBaseSearchInFilesThread

TvyxBaseSearchInFilesThread::TvyxBaseSearchInFilesThread() = default;

TvyxBaseSearchInFilesThread::~TvyxBaseSearchInFilesThread()
{
    Terminate();
    wait();
}

void TvyxBaseSearchInFilesThread::Resume()
{
    try {
        PrepareSearch();
    } catch (const Exception& e) {
        fPrepareError = e.Message();
    }
    if (!fResults) {
        // Without a service there is no set to fill and nobody to tell.
        deleteLater();
        return;
    }
    fResults->SetThread(this);
    fResultsTarget = fResults;
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

void TvyxBaseSearchInFilesThread::Terminate()
{
    fTerminated.store(true, std::memory_order_relaxed);
}

void TvyxBaseSearchInFilesThread::PrepareSearch()
{
    fSearchEngine =
        std::make_unique<TSearchEngine>(fSearchSettings.SearchStr, fSearchSettings.UseRegularExpr,
                                        fSearchSettings.MatchCase, fSearchSettings.WholeWords);
    if (SearchResultsService)
        fResults = SearchResultsService->NewResults(fSearchSettings);
    fPrepareError = fSearchEngine->PatternError();
}

void TvyxBaseSearchInFilesThread::DoSearch()
{
    SearchFiles();
}

void TvyxBaseSearchInFilesThread::run()
{
    if (fPrepareError.isEmpty()) {
        try {
            DoSearch();
        } catch (const Exception& e) {
            fError = e.Message();
        } catch (const std::exception& e) {
            fError = QString::fromLocal8Bit(e.what());
        }
    } else {
        fError = fPrepareError;
    }
    Flush(true);
    // Queued after every hand-over, so it comes last; dropped with the thread object.
    QMetaObject::invokeMethod(
        this, [this] { SearchFinished(); }, Qt::QueuedConnection);
}

void TvyxBaseSearchInFilesThread::SearchFinished()
{
    TSearchResults* results = fResults;
    if (!results)
        return;
    results->SetThread(nullptr);
    if (fHitLimitReached)
        results->SetHitLimitReached();
    results->AddSkippedLines(fSkippedLines);
    results->SetUnreadableFiles(fUnreadableFiles);
    results->SetFilesSearched(fDoneFilesCount);
    results->FinishSearch();
    if (!fError.isEmpty()) {
        results->SetStatusText(fError);
        if (GUIService)
            GUIService->WriteLn(QStringLiteral("Search in files: ") + fError, 255);
        return;
    }
    QString status = FinalStatus(fDoneFilesCount, results->Count());
    if (fHitLimitReached)
        status +=
            QStringLiteral(" Stopped at the limit of %1 results.").arg(TSearchResults::MaxHitsKept);
    if (fSkippedLines > 0)
        status += QStringLiteral(" %1 lines skipped: the regular expression took too long on them.")
                      .arg(fSkippedLines);
    if (fTooLargeFiles > 0)
        status += QStringLiteral(" %1 files larger than %2 MB skipped.")
                      .arg(fTooLargeFiles)
                      .arg(kMaxFileSize / (1024 * 1024));
    if (fUnreadableFiles > 0)
        status += QStringLiteral(" %1 files could not be read.").arg(fUnreadableFiles);
    if (fUnreadableFolders > 0)
        status += QStringLiteral(" %1 folders could not be read.").arg(fUnreadableFolders);
    if (fFileListCapped)
        status += QStringLiteral(" The file list stopped at %1 files.").arg(kMaxFilesListed);
    results->SetStatusText(status);
}

void TvyxBaseSearchInFilesThread::PostProgress(const QString& aText)
{
    TSearchResults* target = fResultsTarget;
    QMetaObject::invokeMethod(
        target,
        [target, aText, files = fDoneFilesCount] {
            target->SetFilesSearched(files);
            if (!aText.isEmpty())
                target->SetStatusText(aText);
        },
        Qt::QueuedConnection);
}

void TvyxBaseSearchInFilesThread::Post(const TSearchResultNotification& aNotification)
{
    if (fBatch.empty())
        fBatchStartMs = QDateTime::currentMSecsSinceEpoch();
    fBatch.push_back(aNotification);
    Flush(false);
}

void TvyxBaseSearchInFilesThread::Flush(bool aForce)
{
    if (fBatch.empty())
        return;
    if (!aForce && fBatch.size() < kBatchSize &&
        QDateTime::currentMSecsSinceEpoch() - fBatchStartMs < kBatchMs)
        return;
    TSearchResults* target = fResultsTarget;
    QMetaObject::invokeMethod(
        target,
        [target, batch = std::move(fBatch)]() mutable {
            for (TSearchResultNotification& n : batch) {
                n.Results = target;
                if (n.NotifyType == nttResult)
                    n.ResultIndex = target->AddHit(n.FFileName, n.FLineText, n.FLineTextStart,
                                                   int(n.Fx), n.Fy, n.FFoundText);
                if (SearchResultsService)
                    SearchResultsService->ResultsUpdated(n);
            }
            emit target->ProgressChanged();
        },
        Qt::QueuedConnection);
    fBatch.clear();
}

void TvyxBaseSearchInFilesThread::EmitFile(const QString& aFileName, const TFileHits& aHits)
{
    if (aHits.Counted)
        ++fDoneFilesCount;
    fSkippedLines += aHits.SkippedLines;
    fTooLargeFiles += aHits.TooLarge ? 1 : 0;
    fUnreadableFiles += aHits.Unreadable ? 1 : 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - fLastStatusMs >= 100) {
        fLastStatusMs = now;
        PostProgress(fDirectorySearch ? QStringLiteral("Searching ") + aFileName : QString());
    }
    if (aHits.Hits.empty()) {
        Flush(false);
        return;
    }
    TSearchResultNotification n;
    n.FFileName = aFileName;
    n.NotifyType = nttBeginFile;
    Post(n);
    for (const TFileHits::THit& hit : aHits.Hits) {
        n.NotifyType = nttResult;
        n.FLineText = hit.LineText;
        n.FFoundText = hit.FoundText;
        n.Fx = unsigned(hit.Column + 1);
        n.Fy = hit.Line;
        n.FLineTextStart = hit.LineTextStart;
        Post(n);
    }
    fEmittedHits += int(aHits.Hits.size());
    if (!aHits.Stopped) {
        TSearchResultNotification end;
        end.FFileName = aFileName;
        end.NotifyType = nttEndFile;
        Post(end);
    }
}

void TvyxBaseSearchInFilesThread::SearchFiles(const TFileFeed& aFeed)
{
    auto stopping = [this] { return Terminated() || IsIDEFinalizing(); };
    bool feeding = bool(aFeed);
    size_t diskFiles = 0;
    for (const TSearchSource& source : fFiles)
        diskFiles += source.FromBuffer ? 0 : 1;
    const int workers = diskFiles > 1 || feeding ? FreeProcessors() : 1;

    // From file aFrom on, one file after the other on this thread, listing more as it goes.
    auto sequential = [&](size_t aFrom) {
        TWorkerBuffers buffers;
        for (size_t i = aFrom; !stopping(); ++i) {
            while (i >= fFiles.size() && feeding && !stopping())
                feeding = aFeed(fFiles);
            if (i >= fFiles.size())
                break;
            THitBudget budget{nullptr, TSearchResults::MaxHitsKept - fEmittedHits};
            TFileOutcome outcome;
            SearchSource(fFiles[i], *fSearchEngine, fTerminated, budget, buffers, outcome);
            EmitFile(fFiles[i].FileName, outcome);
            if (outcome.Capped) {
                fHitLimitReached = true;
                return;
            }
            if (outcome.Stopped)
                return;
        }
    };
    if (workers <= 1) {
        sequential(0);
        return;
    }

    // Workers search ahead of the hand-over by at most a window of files; hits are handed over
    // in file order. The shared budget keeps what they hold below the set's limit, so the
    // window need not: it is as wide as large trees, since one file that is slow to come (a
    // large one, or one whose worker lost its processor) held every worker back at a window of
    // a thousand files on a busy machine. While a feed still lists files, this thread lists the
    // next ones whenever it has nothing to hand over.
    constexpr size_t kWindow = 65536;
    // The most files a worker takes at once.
    constexpr size_t kMaxRun = 32;
    std::mutex mutex;
    // Wakes only who waits: a worker at the window's end or out of files, the hand-over for
    // its next file.
    std::condition_variable workerCv;
    std::condition_variable handOverCv;
    // fFiles and ready grow only on this thread, under the mutex; workers read them under it.
    size_t count = fFiles.size();
    std::vector<std::unique_ptr<TFileOutcome>> ready(count);
    size_t next = 0;
    size_t handedOver = 0;
    size_t awaited = SIZE_MAX; // the file the hand-over waits for
    int idleWorkers = 0;
    bool listed = !feeding;
    bool halt = false;
    std::atomic<int> budget{TSearchResults::MaxHitsKept};
    const bool lower = fDirectorySearch;

    std::vector<TSearchSource> more;
    auto feedOnce = [&] {
        more.clear();
        feeding = aFeed(more) && !stopping();
        size_t wake = 0;
        {
            std::lock_guard lock(mutex);
            for (TSearchSource& source : more)
                fFiles.push_back(std::move(source));
            count = fFiles.size();
            ready.resize(count);
            listed = !feeding;
            wake = listed ? size_t(workers) : std::min(more.size(), size_t(idleWorkers));
        }
        // A worker per new file at most: waking them all for every folder costs more than the
        // folder's files take.
        if (wake >= size_t(workers))
            workerCv.notify_all();
        else
            for (size_t i = 0; i < wake; ++i)
                workerCv.notify_one();
    };

    auto work = [&] {
        if (lower)
            LowerPriority();
        const TSearchEngine engine(*fSearchEngine);
        THitBudget shared{&budget, 0};
        TWorkerBuffers buffers;
        std::vector<TSearchSource> sources;
        std::vector<std::unique_ptr<TFileOutcome>> outcomes;
        std::unique_lock lock(mutex);
        for (;;) {
            auto canGo = [&] {
                return halt || (next >= count && listed) ||
                       (next < count && next < handedOver + kWindow);
            };
            if (!canGo()) {
                ++idleWorkers;
                workerCv.wait(lock, canGo);
                --idleWorkers;
            }
            if (halt || next >= count)
                return;
            // A run of files at a time, a fair share of those listed and not yet taken: each
            // taking and each hand-back costs a lock and may wake a thread, which on a busy
            // machine costs more than a small file's search.
            const size_t first = next;
            const size_t share = (count - first) / (size_t(workers) * 4);
            const size_t n = std::clamp<size_t>(
                share, 1, std::min({kMaxRun, count - first, handedOver + kWindow - first}));
            next += n;
            sources.assign(fFiles.begin() + qsizetype(first),
                           fFiles.begin() + qsizetype(first + n));
            lock.unlock();
            outcomes.clear();
            for (const TSearchSource& source : sources) {
                outcomes.push_back(std::make_unique<TFileOutcome>());
                SearchSource(source, engine, fTerminated, shared, buffers, *outcomes.back());
            }
            lock.lock();
            for (size_t j = 0; j < n; ++j)
                ready[first + j] = std::move(outcomes[j]);
            if (awaited >= first && awaited < first + n)
                handOverCv.notify_one();
        }
    };
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w)
        pool.emplace_back(work);
    auto stopPool = [&] {
        {
            std::lock_guard lock(mutex);
            halt = true;
        }
        workerCv.notify_all();
        for (std::thread& t : pool)
            t.join();
        pool.clear();
    };

    size_t resumeAt = SIZE_MAX;
    constexpr size_t kHandOverRun = 16;
    // Files listed ahead of the workers, so that they never wait for the walk.
    constexpr size_t kListedAhead = 256;
    size_t taken = 0; // next, as last seen
    for (size_t k = 0;; ++k) {
        while (feeding && (k >= count || count - taken < kListedAhead)) {
            feedOnce();
            std::lock_guard lock(mutex);
            taken = next;
        }
        if (k >= count)
            break;
        std::unique_ptr<TFileOutcome> outcome;
        bool wakeWorker = false;
        {
            std::unique_lock lock(mutex);
            taken = next;
            while (!ready[k] && !stopping()) {
                if (feeding) {
                    lock.unlock();
                    feedOnce();
                    Flush(false);
                    lock.lock();
                    continue;
                }
                // Woken by the last file not yet searched among the next few, so that one
                // wake-up hands several over.
                awaited = std::min({k + kHandOverRun, std::max(next, k + 1) - 1, count - 1});
                while (awaited > k && ready[awaited])
                    --awaited;
                handOverCv.wait_for(lock, std::chrono::milliseconds(kBatchMs));
                awaited = SIZE_MAX;
                if (!ready[k]) {
                    lock.unlock();
                    Flush(false);
                    lock.lock();
                }
            }
            if (!ready[k])
                break;
            outcome = std::move(ready[k]);
            handedOver = k + 1;
            // Only a worker the window held back can go on now.
            wakeWorker = idleWorkers > 0 && next < count && next == k + kWindow;
        }
        if (wakeWorker)
            workerCv.notify_one();
        if (outcome->Capped) {
            // Files after this one may have taken hits it needed: search it again alone.
            resumeAt = k;
            break;
        }
        EmitFile(fFiles[k].FileName, *outcome);
        if (outcome->Stopped)
            break;
    }
    stopPool();
    if (resumeAt != SIZE_MAX)
        sequential(resumeAt);
}

// ---------------------------------------------------------------------------------------------
// The three scopes

namespace {

// The text of every open buffer by file name key, and the active buffer's key.
QHash<QString, QString> OpenBufferTexts(QString& aActiveKey)
{
    QHash<QString, QString> texts;
    if (!EditorService)
        return texts;
    EditorService->ForEachBuffer([&texts](TBufferPage* aBuffer) {
        const QString key = FileNameKey(aBuffer->FileName());
        if (aBuffer->Memo() && !texts.contains(key))
            texts.insert(key, aBuffer->Memo()->AllText());
    });
    if (TBufferPage* active = EditorService->ActiveBuffer())
        aActiveKey = FileNameKey(active->FileName());
    return texts;
}

template <class TSources> void MoveToFront(TSources& aFiles, const QString& aKey)
{
    auto it = std::find_if(aFiles.begin(), aFiles.end(), [&aKey](const auto& aSource) {
        return FileNameKey(aSource.FileName) == aKey;
    });
    if (it != aFiles.end())
        std::rotate(aFiles.begin(), it, it + 1);
}

} // namespace

void TvyxSearchInEditorsThread::PrepareSearch()
{
    TvyxBaseSearchInFilesThread::PrepareSearch();
    if (!EditorService)
        return;
    TBufferPage* active = EditorService->ActiveBuffer();
    QSet<QString> seen;
    EditorService->ForEachBuffer([&](TBufferPage* aBuffer) {
        if (fCurrentDocumentOnly && aBuffer != active)
            return;
        const QString key = FileNameKey(aBuffer->FileName());
        if (!aBuffer->Memo() || seen.contains(key))
            return;
        seen.insert(key);
        fFiles.push_back({aBuffer->FileName(), true, aBuffer->Memo()->AllText()});
    });
    if (active)
        MoveToFront(fFiles, FileNameKey(active->FileName()));
}

void TvyxSearchInProjectThread::PrepareSearch()
{
    TvyxBaseSearchInFilesThread::PrepareSearch();
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    if (!project || !project->Items())
        return;
    QString activeKey;
    const QHash<QString, QString> buffers = OpenBufferTexts(activeKey);
    QSet<QString> seen;
    auto iterator = project->Items()->CreateIterator(nullptr);
    while (iterator->Next()) {
        const TProjectItemNode* node = iterator->CurrentItemNode();
        if (!node->IsFile())
            continue;
        const QString key = FileNameKey(node->FullPath());
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const auto buffer = buffers.constFind(key);
        if (buffer != buffers.constEnd())
            fFiles.push_back({node->FullPath(), true, *buffer});
        else
            fFiles.push_back({node->FullPath(), false, {}});
    }
    if (!activeKey.isEmpty())
        MoveToFront(fFiles, activeKey);
}

void TvyxSearchDirectoriesThread::PrepareSearch()
{
    TvyxBaseSearchInFilesThread::PrepareSearch();
    fDirectorySearch = true;
    if (fResults)
        fResults->SetStatusText(QStringLiteral("Building file list..."));
}

namespace {

// Lists the regular files below a folder whose names match a mask, in the order of their full
// paths compared ignoring case (exact ties ordinal), a folder at a time so that searching can
// begin at once. Follows symbolic links but never enters a folder already on its own path.
//
// A folder's paths sort together, right where "name/" sorts among its siblings, except beside
// a sibling folder whose name differs only in case: the two folders' paths interleave, so
// such folders are listed as one.
class TFileLister
{
public:
    TFileLister(const QStringList& aMasks, bool aRecursive, std::function<bool()> aStopping)
        : fMasks(aMasks), fRecursive(aRecursive), fStopping(std::move(aStopping))
    {}

    void Start(const QByteArray& aFolder)
    {
        struct stat st;
        if (::stat(aFolder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            ++UnreadableFolders;
            return;
        }
        std::vector<TFolder> root(1);
        root[0].Path = aFolder;
        root[0].Ancestors.push_back({st.st_dev, st.st_ino});
        Open(std::move(root));
    }

    // Appends the next files in order, up to the next folder to read; false once the walk is
    // over.
    bool Next(std::vector<QString>& aFiles)
    {
        while (!fStack.empty()) {
            if (fStopping() || Capped) {
                fStack.clear();
                return false;
            }
            TFrame& top = fStack.back();
            if (top.Next == top.Entries.size()) {
                fStack.pop_back();
                continue;
            }
            TEntry& entry = top.Entries[top.Next++];
            if (entry.Folders.empty()) {
                aFiles.push_back(std::move(entry.Key));
                Capped = ++fListed >= size_t(kMaxFilesListed);
                continue;
            }
            std::vector<TFolder> folders = std::move(entry.Folders);
            Open(std::move(folders));
            return true;
        }
        return false;
    }

    int UnreadableFolders = 0;
    bool Capped = false;

private:
    struct TFolder
    {
        QByteArray Path;
        // The folders on its path, itself included.
        std::vector<std::pair<dev_t, ino_t>> Ancestors;
    };
    struct TEntry
    {
        QString Key;                  // a file's path, or a folder's followed by "/"
        std::vector<TFolder> Folders; // a folder's, several when names differ only in case
    };
    struct TFrame
    {
        std::vector<TEntry> Entries;
        size_t Next = 0;
    };

    static bool Before(const QString& a, const QString& b)
    {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    }

    bool Matches(const QString& aName) const
    {
        for (const QString& mask : fMasks) {
            if (MaskMatches(mask, aName))
                return true;
        }
        return false;
    }

    // Lists folders that show as one and puts their entries, sorted, on the stack.
    void Open(std::vector<TFolder> aFolders)
    {
        TFrame frame;
        for (TFolder& folder : aFolders)
            List(folder, frame.Entries);
        std::sort(frame.Entries.begin(), frame.Entries.end(),
                  [](const TEntry& a, const TEntry& b) { return Before(a.Key, b.Key); });
        // Sub-folders whose names differ only in case end up side by side: one entry.
        std::vector<TEntry> merged;
        merged.reserve(frame.Entries.size());
        for (TEntry& entry : frame.Entries) {
            if (!entry.Folders.empty() && !merged.empty() && !merged.back().Folders.empty() &&
                merged.back().Key.compare(entry.Key, Qt::CaseInsensitive) == 0) {
                for (TFolder& folder : entry.Folders)
                    merged.back().Folders.push_back(std::move(folder));
                continue;
            }
            merged.push_back(std::move(entry));
        }
        frame.Entries = std::move(merged);
        if (!frame.Entries.empty())
            fStack.push_back(std::move(frame));
    }

    void List(const TFolder& aFolder, std::vector<TEntry>& aEntries)
    {
        DIR* dir = ::opendir(aFolder.Path.constData());
        if (!dir) {
            ++UnreadableFolders;
            return;
        }
        const QByteArray prefix = aFolder.Path.endsWith('/') ? aFolder.Path : aFolder.Path + '/';
        while (dirent* entry = ::readdir(dir)) {
            if (fStopping())
                break;
            const char* name = entry->d_name;
            if (!std::strcmp(name, ".") || !std::strcmp(name, ".."))
                continue;
            const QByteArray path = prefix + name;
            bool isDir = entry->d_type == DT_DIR;
            bool isReg = entry->d_type == DT_REG;
            struct stat st;
            bool statted = false;
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN || (isDir && fRecursive)) {
                if (::stat(path.constData(), &st) != 0)
                    continue;
                statted = true;
                isDir = S_ISDIR(st.st_mode);
                isReg = S_ISREG(st.st_mode);
            }
            if (isDir && fRecursive && statted) {
                const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
                if (std::find(aFolder.Ancestors.begin(), aFolder.Ancestors.end(), id) !=
                    aFolder.Ancestors.end())
                    continue;
                TFolder sub;
                sub.Path = path;
                sub.Ancestors = aFolder.Ancestors;
                sub.Ancestors.push_back(id);
                TEntry folder;
                folder.Key = QFile::decodeName(path) + u'/';
                folder.Folders.push_back(std::move(sub));
                aEntries.push_back(std::move(folder));
            } else if (isReg && Matches(QFile::decodeName(name))) {
                aEntries.push_back({QFile::decodeName(path), {}});
            }
        }
        ::closedir(dir);
    }

    QStringList fMasks;
    bool fRecursive;
    std::function<bool()> fStopping;
    std::vector<TFrame> fStack;
    size_t fListed = 0;
};

} // namespace

void TvyxSearchDirectoriesThread::DoSearch()
{
    QStringList masks;
    for (const QString& piece : fSearchSettings.Masks.split(u';', Qt::SkipEmptyParts))
        masks << (piece == QStringLiteral("*.*") ? QStringLiteral("*") : piece);
    masks.sort();
    masks.removeDuplicates();

    TFileLister lister(masks, fSearchSettings.Recursive,
                       [this] { return Terminated() || IsIDEFinalizing(); });
    if (!fSearchSettings.Path.isEmpty() && !masks.isEmpty())
        lister.Start(QFile::encodeName(QDir::cleanPath(QDir(fSearchSettings.Path).absolutePath())));
    // Files are searched as soon as they are listed; this thread drops a step of priority, as
    // its workers do, once the list is complete.
    std::vector<QString> files;
    SearchFiles([&](std::vector<TSearchSource>& aMore) {
        files.clear();
        const bool more = lister.Next(files);
        for (QString& file : files)
            aMore.push_back({std::move(file), false, {}, true});
        if (!more && !Terminated())
            LowerPriority();
        return more;
    });
    fUnreadableFolders = lister.UnreadableFolders;
    fFileListCapped = lister.Capped;
}
