#pragma once
// Copies of a memo's whole text for work that runs off the main thread.
//
// Copying a big text is cheap; fresh memory is not. Every page of a new allocation is faulted
// in when it is first written, and on some machines (virtual ones above all) that costs the
// writing thread about 3 ms a megabyte, some thirty times the copy itself. So the memory for a
// big copy can be made ready on a worker first (PreparedBuffer), and the parts that want the
// text at one moment (the checks after a pause in typing) take one copy between them
// (TMemoBytesShare).
#include <QByteArray>
#include <QMetaObject>
#include <QPointer>

class TSyntMemo;

// From this size on, fresh memory is filled in bulk before a copy writes it.
constexpr qsizetype LargeBufferBytes = qsizetype(1) << 20;

// Makes every page of the range present, so that writing it later faults nothing in.
void PrefaultMemory(char* aData, qsizetype aSize);

// Memory for aSize bytes, every page of it already touched. Made on a worker thread.
QByteArray PreparedBuffer(qsizetype aSize);

// While a share lives, the memo's AllBytes gives every caller the same copy, until the text
// changes. The first copy goes into the buffer given when it has room for the text. The share
// holds the copy only while it lives; the callers' own references keep it as long as they need.
class TMemoBytesShare
{
public:
    explicit TMemoBytesShare(TSyntMemo& aMemo, QByteArray aBuffer = QByteArray());
    ~TMemoBytesShare();
    TMemoBytesShare(const TMemoBytesShare&) = delete;
    TMemoBytesShare& operator=(const TMemoBytesShare&) = delete;

    // The memo's text: the copy made since the last change, or a new one.
    QByteArray Bytes();
    // Gives the share a whole copy of the memo's text made while the text did not change (as
    // a TMemoBytesCopy makes it), to hand out instead of making its own.
    void Provide(QByteArray aBytes);

private:
    QPointer<TSyntMemo> fMemo;
    // The share this one stands in for while it lives.
    TMemoBytesShare* fOuter = nullptr;
    QByteArray fBuffer;
    QByteArray fBytes;
    QMetaObject::Connection fModified;
    QMetaObject::Connection fChanged;
};

// A copy of a memo's whole text made a part at a time on the main thread, so that a big text
// never holds the window for the whole copy: between two parts typing goes on, and any change
// of the text spoils the copy (it is then dropped, and the next pause makes a new one).
class TMemoBytesCopy
{
public:
    // aBuffer, prepared with room for the text, is filled; without room new memory is taken.
    TMemoBytesCopy(TSyntMemo& aMemo, QByteArray aBuffer);
    ~TMemoBytesCopy();
    TMemoBytesCopy(const TMemoBytesCopy&) = delete;
    TMemoBytesCopy& operator=(const TMemoBytesCopy&) = delete;

    // Copies up to aMaxBytes more; true once the copy is whole (or spoiled: nothing to do).
    bool Step(qsizetype aMaxBytes);
    // The memo is gone or its text changed since the copy began.
    bool Spoiled() const { return fSpoiled || !fMemo; }
    // The whole copy; empty while it is not whole, or when spoiled.
    QByteArray Take();

private:
    QPointer<TSyntMemo> fMemo;
    QByteArray fBytes;
    qsizetype fDone = 0;
    bool fSpoiled = false;
    QMetaObject::Connection fModified;
    QMetaObject::Connection fChanged;
};
