#pragma once
// Helpers for tests of the outline cache: files in a temporary folder, open buffers, waiting for
// background parses, and a log of the cache's events.
#include "CodeCompletion/uNameSpaceCache.h"
#include "FakeBuffers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

// Runs the event loop until the condition holds; false when it never did.
inline bool WaitUntil(const std::function<bool()>& aCondition, int aTimeoutMs = 10000)
{
    QDeadlineTimer deadline(aTimeoutMs);
    while (!aCondition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Records "<event> <file name>" for each of the cache's events, with the outline's class names
// as the observers see them at that moment.
class TCacheEventLog
{
public:
    explicit TCacheEventLog(TCustomNameSpaceCache& aCache)
    {
        aCache.OnItemUpdating = [this](TnsCacheItem* item) { Add("updating", item); };
        aCache.OnItemUpdated = [this](TnsCacheItem* item) { Add("updated", item); };
        aCache.OnItemRemoving = [this](TnsCacheItem* item) { Add("removing", item); };
    }
    QStringList Events;

private:
    void Add(const QString& aWhat, TnsCacheItem* aItem)
    {
        Events << aWhat + " " + QFileInfo(aItem->FileName).fileName();
    }
};

// The names of a module's top-level scopes, in order.
inline QStringList ScopeNames(const TModuleNameSpace* aModule)
{
    QStringList names;
    if (!aModule)
        return {"<none>"};
    for (int i = 0; i < aModule->SubNamespaces().Count(); ++i)
        names << aModule->SubNamespaces()[i]->Name;
    return names;
}

inline void WriteFile(const QString& aPath, const QByteArray& aContent)
{
    QDir().mkpath(QFileInfo(aPath).path());
    QFile f(aPath);
    if (f.open(QIODevice::WriteOnly))
        f.write(aContent);
}
