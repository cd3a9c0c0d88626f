#include "CodeCompletion/ScopeMap.h"

namespace {

// The header byte of a run.
constexpr quint8 kOutsideBit = 1;
constexpr quint8 kScopeBit = 2;
constexpr int kStepShift = 2;
// A step this long or longer follows the header as a number.
constexpr quint32 kLongStep = 0x3F;

} // namespace

// Reads the runs one after the other from a checkpoint.
class TScopeMap::TReader
{
public:
    TReader(const TScopeMap& aMap, std::size_t aCheckpoint)
        : fMap(aMap), fIndex(static_cast<int>(aCheckpoint) * kCheckpoint)
    {
        const TCheckpoint& checkpoint = aMap.fCheckpoints[aCheckpoint];
        fPos = checkpoint.Offset;
        fRun.Line = checkpoint.Line;
        fRun.Answer = checkpoint.Answer;
    }

    bool Next()
    {
        if (fIndex >= fMap.fRunCount)
            return false;
        ++fIndex;
        const quint8 header = fMap.fBytes[fPos++];
        quint32 step = header >> kStepShift;
        if (step == kLongStep)
            step = Number();
        fRun.Line += static_cast<qint32>(step);
        if (header & kScopeBit)
            fRun.Answer = Number() << 1;
        fRun.Answer = (fRun.Answer & ~quint32(1)) | (header & kOutsideBit);
        fRun.Start = static_cast<qint32>(Number());
        fRun.Right = fRun.Start + static_cast<qint32>(Number());
        return true;
    }
    const TRun& Run() const { return fRun; }

private:
    quint32 Number()
    {
        quint32 value = 0;
        for (int shift = 0;; shift += 7) {
            const quint8 byte = fMap.fBytes[fPos++];
            value |= quint32(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
    }

    const TScopeMap& fMap;
    int fIndex;
    std::size_t fPos = 0;
    TRun fRun{};
};

void TScopeMap::Reserve(int aLines)
{
    // About a run a line, and one more where a scope starts or ends; a run takes three or four
    // bytes.
    const auto lines = static_cast<size_t>(std::max(aLines, 0));
    fBytes.reserve(lines * 4 + 64);
}

void TScopeMap::SetScope(TPythonNameSpace* aScope)
{
    fLastScope = aScope;
    auto it = fIndexOf.constFind(aScope);
    if (it == fIndexOf.constEnd()) {
        if (!aScope) {
            fLastIndex = 0;
            return;
        }
        it = fIndexOf.insert(aScope, static_cast<quint32>(fScopes.size()));
        fScopes.push_back(aScope);
    }
    fLastIndex = *it;
}

void TScopeMap::PutNumber(quint32 aValue)
{
    while (aValue >= 0x80) {
        fBytes.push_back(static_cast<quint8>(aValue | 0x80));
        aValue >>= 7;
    }
    fBytes.push_back(static_cast<quint8>(aValue));
}

void TScopeMap::Close()
{
    if (fRunCount % kCheckpoint == 0)
        fCheckpoints.push_back(
            TCheckpoint{static_cast<quint32>(fBytes.size()), fLastLine, fLastAnswer});
    // Lines never decrease along the tokens.
    const auto step = static_cast<quint32>(std::max(fOpen.Line - fLastLine, 0));
    const bool newScope = fOpen.Answer >> 1 != fLastAnswer >> 1;
    quint8 header = static_cast<quint8>(std::min(step, kLongStep) << kStepShift);
    header |= static_cast<quint8>(fOpen.Answer & kOutsideBit);
    if (newScope)
        header |= kScopeBit;
    fBytes.push_back(header);
    if (step >= kLongStep)
        PutNumber(step);
    if (newScope)
        PutNumber(fOpen.Answer >> 1);
    PutNumber(static_cast<quint32>(std::max(fOpen.Start, 0)));
    PutNumber(static_cast<quint32>(std::max(fOpen.Right - fOpen.Start, 0)));
    fLastLine += static_cast<qint32>(step);
    fLastAnswer = fOpen.Answer;
    ++fRunCount;
    fHasOpen = false;
}

void TScopeMap::Finish()
{
    if (fHasOpen)
        Close();
    fIndexOf = QHash<TPythonNameSpace*, quint32>();
    fBytes.shrink_to_fit();
    fCheckpoints.shrink_to_fit();
    fScopes.shrink_to_fit();
}

void TScopeMap::Build(const TTokenList& aTokens)
{
    const int count = aTokens.Count();
    Reserve(count > 0 ? aTokens.At(count - 1)->LineNo : 0);
    for (int i = 0; i < count; ++i)
        Add(*aTokens.At(i), aTokens.At(i)->ptrNameSpace);
    Finish();
}

TScopeMap::TAnswer TScopeMap::AnswerOf(quint32 aAnswer, bool aFound) const
{
    return TAnswer{fScopes[aAnswer >> 1], (aAnswer & 1) != 0, aFound};
}

TScopeMap::TAnswer TScopeMap::At(int aLine, int aColumn) const
{
    if (fRunCount == 0)
        return TAnswer{};
    aLine = std::max(aLine, 1);
    // The last checkpoint whose run before lies above the line: the first run on the line or
    // after it is among its runs.
    auto after = std::upper_bound(fCheckpoints.begin() + 1, fCheckpoints.end(), aLine - 1,
                                  [](int line, const TCheckpoint& c) { return line < c.Line; });
    TReader reader(*this, static_cast<std::size_t>(after - fCheckpoints.begin()) - 1);
    bool more = reader.Next();
    while (more && reader.Run().Line < aLine)
        more = reader.Next();
    for (; more && reader.Run().Line == aLine; more = reader.Next()) {
        const TRun& run = reader.Run();
        if (run.Start <= aColumn && aColumn < run.Right)
            return AnswerOf(run.Answer, true);
    }
    // The first run of a later line, or the last run: a reader at the end keeps that.
    return AnswerOf(reader.Run().Answer, false);
}
