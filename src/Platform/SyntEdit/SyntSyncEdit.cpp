/*
 * Keeps equal words within marked ranges in step while one of them is edited. The ranges are not
 * stored in the object: they are read back from a Scintilla indicator on each query, and words are
 * found anew from the text each time. An edit is bracketed by BeginEdit, which records the word at
 * the caret and its twins, and EndEdit, which works out from the change in text length what the
 * word became and writes it over the twins. Both calls must be paired, since a depth counter lets
 * only the outermost pair act. Positions are byte offsets in the memo's UTF-8 text throughout.
 */
#include "Platform/SyntEdit/SyntSyncEdit.h"

#include "Platform/SyntEdit/SyntMemo.h"
#include "Platform/SyntEdit/SyntPositions.h"

#include <QHash>

namespace {

bool IsWordChar(QChar c)
{
    // Half of a surrogate pair cannot be classified alone, so every character outside the basic
    // plane counts as part of a word, emoji included.
    return c.isLetterOrNumber() || c == u'_' || c.isSurrogate();
}

} // namespace

TSyntSyncEdit::TSyntSyncEdit(TSyntMemo& memo) : fMemo(memo) {}

// Hops from one indicator run to the next, so ranges come out in ascending order. Ranges that
// touch or overlap form a single run and are returned as one.
QList<QPair<long, long>> TSyntSyncEdit::Ranges() const
{
    QList<QPair<long, long>> result;
    const long length = fMemo.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    long pos = 0;
    while (pos < length) {
        if (fMemo.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT,
                                TSyntMemo::IndicatorSyncRange, pos)) {
            const long end = fMemo.SendScintilla(QsciScintillaBase::SCI_INDICATOREND,
                                                 TSyntMemo::IndicatorSyncRange, pos);
            result.append({pos, end});
            pos = end;
        } else {
            const long next = fMemo.SendScintilla(QsciScintillaBase::SCI_INDICATOREND,
                                                  TSyntMemo::IndicatorSyncRange, pos);
            // Without progress there are no further runs to visit; this keeps the loop from
            // spinning at one position.
            if (next <= pos)
                break;
            pos = next;
        }
    }
    return result;
}

int TSyntSyncEdit::RangeAt(long pos) const
{
    const auto ranges = Ranges();
    for (int i = 0; i < ranges.size(); ++i) {
        if (pos >= ranges[i].first && pos <= ranges[i].second)
            return i;
    }
    return -1;
}

void TSyntSyncEdit::AddRange(long start, long end)
{
    if (end > start)
        Fill(TSyntMemo::IndicatorSyncRange, start, end);
}

// The index is a position in the current Ranges() list, so deleting one range shifts the indexes
// of those after it.
void TSyntSyncEdit::DeleteRange(int index)
{
    const auto ranges = Ranges();
    if (index < 0 || index >= ranges.size())
        return;
    fMemo.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, TSyntMemo::IndicatorSyncRange);
    fMemo.SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, ranges[index].first,
                        ranges[index].second - ranges[index].first);
}

void TSyntSyncEdit::Toggle()
{
    const long caret = fMemo.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    fActive = RangeAt(caret) >= 0;
    MarkWords();
}

QString TSyntSyncEdit::TextOf(long start, long end) const
{
    const QByteArray bytes(reinterpret_cast<const char*>(
                               fMemo.SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER,
                                                   static_cast<unsigned long>(start), end - start)),
                           end - start);
    return Utf8ToString(bytes.constData(), bytes.size());
}

QList<TSyntSyncEdit::TWord> TSyntSyncEdit::WordsOf(long start, long end) const
{
    QList<TWord> words;
    const QString text = TextOf(start, end);
    const QByteArray utf8 = text.toUtf8();
    // Walk the UTF-16 text, keeping the byte offset alongside.
    long byte = start;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!IsWordChar(text[i])) {
            // One UTF-16 unit is enough here, because surrogates count as word characters and
            // never reach this branch.
            byte += QStringView(text).mid(i, 1).toUtf8().size();
            ++i;
            continue;
        }
        const long wordStart = byte;
        while (i < text.size() && IsWordChar(text[i])) {
            // A pair must be encoded as a whole to advance by its 4 UTF-8 bytes; its halves
            // encoded separately would put the later offsets out of step with the memo.
            const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            byte += QStringView(text).mid(i, width).toUtf8().size();
            i += width;
        }
        words.append({wordStart, byte});
    }
    return words;
}

void TSyntSyncEdit::ClearIndicator(int indicator) const
{
    fMemo.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, indicator);
    fMemo.SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0L,
                        fMemo.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
}

void TSyntSyncEdit::Fill(int indicator, long start, long end) const
{
    // Scintilla fills and clears whichever indicator is current, so it has to be selected before
    // each such call.
    fMemo.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, indicator);
    fMemo.SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE,
                        static_cast<unsigned long>(start), end - start);
}

void TSyntSyncEdit::MarkWords()
{
    ClearIndicator(TSyntMemo::IndicatorSyncInactive);
    ClearIndicator(TSyntMemo::IndicatorSyncActive);
    if (!fActive)
        return;
    for (const auto& range : Ranges()) {
        const auto words = WordsOf(range.first, range.second);
        // Counted per range and by exact case: a word found once in each of two ranges gets no
        // mark, nor do "Foo" and "foo" pair up.
        QHash<QString, int> counts;
        for (const auto& w : words)
            ++counts[TextOf(w.Start, w.End)];
        for (const auto& w : words) {
            if (counts.value(TextOf(w.Start, w.End)) > 1)
                Fill(TSyntMemo::IndicatorSyncInactive, w.Start, w.End);
        }
    }
    CaretMoved();
}

void TSyntSyncEdit::CaretMoved()
{
    if (!fActive || fMirroring)
        return;
    ClearIndicator(TSyntMemo::IndicatorSyncActive);
    const long caret = fMemo.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const int rangeIndex = RangeAt(caret);
    if (rangeIndex < 0)
        return;
    const auto range = Ranges()[rangeIndex];
    const auto words = WordsOf(range.first, range.second);
    QString current;
    for (const auto& w : words) {
        // Words are separated by at least one other character, so the caret, even at a word's end,
        // matches at most one.
        if (caret >= w.Start && caret <= w.End)
            current = TextOf(w.Start, w.End);
    }
    if (current.isEmpty())
        return;
    for (const auto& w : words) {
        if (TextOf(w.Start, w.End) == current)
            Fill(TSyntMemo::IndicatorSyncActive, w.Start, w.End);
    }
}

void TSyntSyncEdit::BeginEdit()
{
    // The depth must rise even when nothing else is to be done, because EndEdit lowers it
    // unconditionally.
    if (fEditDepth++ > 0 || !fActive || fMirroring)
        return;
    fEditPending = false;
    const long caret = fMemo.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long anchor = fMemo.SendScintilla(QsciScintillaBase::SCI_GETANCHOR);
    const int rangeIndex = RangeAt(caret);
    if (rangeIndex < 0)
        return;
    const auto range = Ranges()[rangeIndex];
    const auto words = WordsOf(range.first, range.second);
    for (const auto& w : words) {
        // Caret and anchor must lie in the same word, so a selection reaching beyond it is edited
        // without mirroring.
        if (caret >= w.Start && caret <= w.End && anchor >= w.Start && anchor <= w.End) {
            fWordStart = w.Start;
            fWordEnd = w.End;
            fWordText = TextOf(w.Start, w.End);
            break;
        }
    }
    if (fWordText.isEmpty())
        return;
    fOthers.clear();
    for (const auto& w : words) {
        if (w.Start != fWordStart && TextOf(w.Start, w.End) == fWordText)
            fOthers.append(w);
    }
    if (fOthers.isEmpty()) {
        fWordText.clear();
        return;
    }
    fLengthBefore = fMemo.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    fEditPending = true;
    // Opened only once the edit is pending, as EndEdit closes the undo group only in that case;
    // every early return has to stay above this.
    fMemo.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
}

void TSyntSyncEdit::EndEdit()
{
    if (--fEditDepth > 0 || !fEditPending)
        return;
    fEditPending = false;
    const QString oldText = fWordText;
    fWordText.clear();
    // The length change alone gives the word's new end: "foo" at 10 to 13 with one letter typed
    // has delta 1 and now ends at 14.
    const long delta = fMemo.SendScintilla(QsciScintillaBase::SCI_GETLENGTH) - fLengthBefore;
    const long newEnd = fWordEnd + delta;
    const long caret = fMemo.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    QString newText;
    // Mirror only an edit that stayed inside the word and left a word (or nothing) behind.
    bool mirror = newEnd >= fWordStart && caret >= fWordStart && caret <= newEnd;
    if (mirror) {
        newText = TextOf(fWordStart, newEnd);
        for (QChar c : newText)
            mirror = mirror && IsWordChar(c);
    }
    if (mirror && newText != oldText) {
        // Makes BeginEdit and CaretMoved stand aside while the replacements change the text.
        fMirroring = true;
        const QByteArray bytes = newText.toUtf8();
        long caretShift = 0;
        // From the last occurrence backwards, so earlier positions stay valid.
        for (qsizetype k = fOthers.size() - 1; k >= 0; --k) {
            long start = fOthers[k].Start;
            long end = fOthers[k].End;
            // Twins after the edited word have already moved by delta; those before it have not,
            // but replacing them moves the caret. With "foo" at 0, 10 and 20 and an "x" typed at
            // 13, the last is replaced at 21 to 24, then the first at 0 to 3, which takes the
            // caret from 14 to 15.
            if (start > fWordStart) {
                start += delta;
                end += delta;
            } else {
                caretShift += bytes.size() - (end - start);
            }
            fMemo.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, start);
            fMemo.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, end);
            fMemo.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET,
                                static_cast<uintptr_t>(bytes.size()), bytes.constData());
        }
        fMemo.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, caret + caretShift);
        fMirroring = false;
    }
    // Reached whether or not the edit was mirrored, to balance the group opened in BeginEdit.
    fMemo.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    MarkWords();
}
