#pragma once
// Open buffers as a map of file name to text, so that the outline cache runs without an editor.
// Needs nothing but the cache, so that the benchmarks share it too.
#include "CodeCompletion/uNameSpaceCache.h"

#include <QMap>
#include <QString>

class TFakeBuffers : public INameSpaceTextSource
{
public:
    bool BufferText(const QString& aFileName, QString& aText) override
    {
        const auto it = Texts.constFind(aFileName);
        if (it == Texts.constEnd())
            return false;
        aText = *it;
        return true;
    }
    bool IsBufferOpen(const QString& aFileName) override { return Texts.contains(aFileName); }

    QMap<QString, QString> Texts;
};
