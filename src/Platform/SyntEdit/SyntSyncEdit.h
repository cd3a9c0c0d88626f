#pragma once

#include <QList>
#include <QPair>
#include <QString>

class TSyntMemo;

// Synchronised editing: ranges of the text in which a word that occurs more than once is edited
// everywhere at once. Ranges live in an indicator, so they follow edits around them. An edit
// inside a marked word is made on the word at the caret and then mirrored onto the word's other
// occurrences in the range, all as one undo step.
class TSyntSyncEdit
{
public:
    explicit TSyntSyncEdit(TSyntMemo& memo);

    // Byte ranges [start, end) of the memo.
    QList<QPair<long, long>> Ranges() const;
    // The range holding a byte position (its end counts as inside), or -1.
    int RangeAt(long pos) const;
    void AddRange(long start, long end);
    void DeleteRange(int index);

    // The memo's own half of the toggle command: starts synchronised editing when the caret is
    // in a range, ends it otherwise.
    void Toggle();
    bool Active() const { return fActive; }

    // Called by the memo around each editing command.
    void BeginEdit();
    void EndEdit();

    // Marks the occurrences of the word at the caret as the words being edited.
    void CaretMoved();

private:
    struct TWord
    {
        long Start;
        long End;
    };

    QList<TWord> WordsOf(long start, long end) const;
    QString TextOf(long start, long end) const;
    void MarkWords();
    void ClearIndicator(int indicator) const;
    void Fill(int indicator, long start, long end) const;

    TSyntMemo& fMemo;
    bool fActive = false;
    int fEditDepth = 0;
    bool fMirroring = false;
    // The edit in flight: the word at the caret and its other occurrences.
    bool fEditPending = false;
    long fWordStart = 0;
    long fWordEnd = 0;
    long fLengthBefore = 0;
    QString fWordText;
    QList<TWord> fOthers;
};
