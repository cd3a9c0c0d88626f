#include "Platform/SyntEdit/MemoBytes.h"

#include "Platform/SyntEdit/SyntMemo.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels answer EINVAL
#endif

void PrefaultMemory(char* aData, qsizetype aSize)
{
    if (!aData || aSize <= 0)
        return;
    const qsizetype page = std::max<qsizetype>(::sysconf(_SC_PAGESIZE), 512);
    // The kernel fills the whole range in one call, in large pages where it can, which costs a
    // small part of faulting it in page by page. Only whole pages inside the range are advised.
    const auto start = (reinterpret_cast<quintptr>(aData) + page - 1) & ~quintptr(page - 1);
    const auto end = (reinterpret_cast<quintptr>(aData) + quintptr(aSize)) & ~quintptr(page - 1);
    bool populated = false;
    if (end > start && end - start >= quintptr(LargeBufferBytes)) {
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        populated =
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0;
    }
    if (populated)
        return;
    // Kernels without the bulk fill: one write a page.
    for (qsizetype at = 0; at < aSize; at += page)
        aData[at] = 0;
    aData[aSize - 1] = 0;
}

QByteArray PreparedBuffer(qsizetype aSize)
{
    QByteArray buffer(std::max<qsizetype>(aSize, 0), Qt::Uninitialized);
    if (buffer.isEmpty())
        return buffer;
    PrefaultMemory(buffer.data(), buffer.size());
    return buffer;
}

TMemoBytesShare::TMemoBytesShare(TSyntMemo& aMemo, QByteArray aBuffer)
    : fMemo(&aMemo), fOuter(aMemo.fBytesShare), fBuffer(std::move(aBuffer))
{
    aMemo.fBytesShare = this;
    // Insertions and deletions are heard before they happen; a load, which tells nothing on the
    // way, ends with textChanged.
    fModified = QObject::connect(
        &aMemo, &QsciScintillaBase::SCN_MODIFIED, &aMemo, [this](int, int modificationType) {
            if (modificationType &
                (QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE))
                fBytes = QByteArray();
        });
    fChanged = QObject::connect(&aMemo, &QsciScintilla::textChanged, &aMemo,
                                [this] { fBytes = QByteArray(); });
}

TMemoBytesShare::~TMemoBytesShare()
{
    QObject::disconnect(fModified);
    QObject::disconnect(fChanged);
    if (fMemo && fMemo->fBytesShare == this)
        fMemo->fBytesShare = fOuter;
}

void TMemoBytesShare::Provide(QByteArray aBytes)
{
    fBytes = std::move(aBytes);
}

QByteArray TMemoBytesShare::Bytes()
{
    if (!fMemo)
        return QByteArray();
    if (fBytes.isNull())
        fBytes = fMemo->BytesInto(std::exchange(fBuffer, QByteArray()));
    return fBytes;
}

// ---- TMemoBytesCopy -------------------------------------------------------------------------

TMemoBytesCopy::TMemoBytesCopy(TSyntMemo& aMemo, QByteArray aBuffer) : fMemo(&aMemo)
{
    const long length = std::max(aMemo.SendScintilla(QsciScintillaBase::SCI_GETLENGTH), 0L);
    const bool reuse = aBuffer.isDetached() && aBuffer.capacity() >= length;
    fBytes = reuse ? std::move(aBuffer) : QByteArray();
    fBytes.resize(length);
    if (!reuse && length >= LargeBufferBytes)
        PrefaultMemory(fBytes.data(), fBytes.size());
    const auto spoil = [this](int, int modificationType) {
        if (modificationType &
            (QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE |
             QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))
            fSpoiled = true;
    };
    fModified = QObject::connect(&aMemo, &QsciScintillaBase::SCN_MODIFIED, &aMemo, spoil);
    fChanged =
        QObject::connect(&aMemo, &QsciScintilla::textChanged, &aMemo, [this] { fSpoiled = true; });
}

TMemoBytesCopy::~TMemoBytesCopy()
{
    QObject::disconnect(fModified);
    QObject::disconnect(fChanged);
}

bool TMemoBytesCopy::Step(qsizetype aMaxBytes)
{
    if (Spoiled())
        return true;
    const qsizetype length = fBytes.size();
    // Read by place in the text, each side of Scintilla's gap where it lies: a range across the
    // gap would move it. The gap may have moved since the last part; the text has not.
    const qsizetype end = std::min(length, fDone + std::max<qsizetype>(aMaxBytes, 1));
    const qsizetype gap = std::clamp<qsizetype>(
        fMemo->SendScintilla(QsciScintillaBase::SCI_GETGAPPOSITION), 0, length);
    char* out = fBytes.data();
    while (fDone < end) {
        const qsizetype stop = fDone < gap ? std::min(end, gap) : end;
        const auto* from = reinterpret_cast<const char*>(
            fMemo->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER,
                                 static_cast<unsigned long>(fDone), long(stop - fDone)));
        std::memcpy(out + fDone, from, std::size_t(stop - fDone));
        fDone = stop;
    }
    return fDone >= length;
}

QByteArray TMemoBytesCopy::Take()
{
    if (Spoiled() || fDone < fBytes.size())
        return QByteArray();
    fDone = 0;
    return std::exchange(fBytes, QByteArray());
}
