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

private:
    QPointer<TSyntMemo> fMemo;
    // The share this one stands in for while it lives.
    TMemoBytesShare* fOuter = nullptr;
    QByteArray fBuffer;
    QByteArray fBytes;
    QMetaObject::Connection fModified;
    QMetaObject::Connection fChanged;
};
