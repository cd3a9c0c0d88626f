#include "Platform/SyntEdit/MemoBytes.h"

#include "Platform/SyntEdit/SyntMemo.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

QByteArray PreparedBuffer(qsizetype aSize)
{
    QByteArray buffer(std::max<qsizetype>(aSize, 0), Qt::Uninitialized);
    if (buffer.isEmpty())
        return buffer;
    // One write a page faults the memory in here, on the worker, rather than in the copy.
    const qsizetype page = std::max<qsizetype>(::sysconf(_SC_PAGESIZE), 512);
    char* data = buffer.data();
    for (qsizetype at = 0; at < buffer.size(); at += page)
        data[at] = 0;
    data[buffer.size() - 1] = 0;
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

QByteArray TMemoBytesShare::Bytes()
{
    if (!fMemo)
        return QByteArray();
    if (fBytes.isNull())
        fBytes = fMemo->BytesInto(std::exchange(fBuffer, QByteArray()));
    return fBytes;
}
