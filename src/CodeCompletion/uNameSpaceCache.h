#pragma once
// The outline cache: the parsed outline of every Python file the IDE has looked at, re-parsed
// on demand on the main thread or in the background after the editor has been idle.
#include "CodeCompletion/PythonParser.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class TParsePool;
class TCodeServiceEventDeamon;

// What a view makes of a fresh outline on the thread that parsed it, before the outline reaches
// the main thread: work on a big outline that would otherwise hold the window's thread. It goes
// with the outline into its entry (TnsCacheItem::Prepared) and goes when the outline does.
class TPreparedView
{
public:
    virtual ~TPreparedView() = default;
};
// Called on a parse thread with an outline no other thread sees yet; must touch nothing else
// that is shared. May answer nullptr.
using TViewPreparer = std::function<std::shared_ptr<TPreparedView>(TModuleNameSpace& aModule)>;

// Where the cache finds the text of files that are open in the editor.
class INameSpaceTextSource
{
public:
    virtual ~INameSpaceTextSource() = default;
    // True when a buffer for the file is open; its whole text then goes to aText.
    virtual bool BufferText(const QString& aFileName, QString& aText) = 0;
    virtual bool IsBufferOpen(const QString& aFileName) = 0;
    // The same text as UTF-8, for a parse that decodes it off the main thread: a source that
    // holds UTF-8 hands over a copy of its bytes instead of converting the whole text here.
    virtual bool BufferBytes(const QString& aFileName, QByteArray& aBytes)
    {
        QString text;
        if (!BufferText(aFileName, text))
            return false;
        aBytes = text.toUtf8();
        return true;
    }
};

class TnsCacheItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool IsDirty MEMBER IsDirty)
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(TModuleNameSpace* Module MEMBER Module)
    Q_PROPERTY(bool IsBuiltIn MEMBER IsBuiltIn)

public:
    ~TnsCacheItem() override;

    bool IsDirty = true;
    // The full file name, as the entry's key.
    QString FileName;
    // Owned unless IsBuiltIn; nullptr until the first parse and after a parse that raised.
    TModuleNameSpace* Module = nullptr;
    bool IsBuiltIn = false;
    // Raised by every SetDirty: a background parse clears IsDirty only when its text was taken
    // at the generation the entry still has.
    quint64 Generation = 0;
    // What the view preparer made of Module, when a background parse of an open buffer made it;
    // else nullptr. Main thread only, as the entry.
    std::shared_ptr<TPreparedView> Prepared;
};

using TCacheItemUpdateEvent = std::function<void(TnsCacheItem* aCacheItem)>;

class TCustomNameSpaceCache : public QObject
{
    Q_OBJECT

public:
    TCustomNameSpaceCache();
    ~TCustomNameSpaceCache() override;

    // Lets finished background parses be installed.
    Q_INVOKABLE void StartSynchronizerThread();
    // Returns when no background parse is running.
    Q_INVOKABLE void StopSynchronizerThread();
    // The file's outline, parsed now when missing or dirty. Main thread only.
    Q_INVOKABLE TModuleNameSpace* ForceAccess(const QString& aFileName);
    // Parses the file's current text in the background when missing or dirty. Main thread only.
    Q_INVOKABLE void ForceAccessAsync(const QString& aFileName);
    Q_INVOKABLE void SetDirty(const QString& aFileName);
    Q_INVOKABLE void Remove(const QString& aFileName);
    Q_INVOKABLE void UpdateFileName(const QString& aOldFileName, const QString& aNewFileName);
    // The outline stays its adder's: the cache never frees it.
    void AddBuiltinModule(TModuleNameSpace* aModule);
    Q_INVOKABLE void RemoveBuiltinModules();
    // While locked, finished background parses wait in the queue.
    Q_INVOKABLE void LockEvents();
    Q_INVOKABLE void UnlockEvents();

    // The entry for a file, or nullptr.
    TnsCacheItem* FindItem(const QString& aFileName) const;
    int Count() const { return static_cast<int>(fCacheList.size()); }
    // The keys in order.
    QStringList Keys() const;

    // Not owned; nullptr reads every file from disk.
    void SetTextSource(INameSpaceTextSource* aTextSource) { fTextSource = aTextSource; }
    // Run by background parses of open buffers started from now on; an empty one runs none.
    void SetViewPreparer(TViewPreparer aPreparer) { fViewPreparer = std::move(aPreparer); }

    TCacheItemUpdateEvent OnItemUpdating;
    TCacheItemUpdateEvent OnItemUpdated;
    TCacheItemUpdateEvent OnItemRemoving;

    // Parses on the calling thread; touches nothing shared.
    static std::unique_ptr<TModuleNameSpace> ParseSource(const QString& aSource,
                                                         const QString& aFileName);
    // The text of a file on disk, decoded as documents are; "" when it cannot be read.
    static QString FileText(const QString& aFileName);

protected:
    void DoItemUpdating(TnsCacheItem* aItem);
    void DoItemUpdated(TnsCacheItem* aItem);
    void DoItemRemoving(TnsCacheItem* aItem);

private:
    friend class TCodeServiceEventDeamon;
    struct TParsedModule;

    TnsCacheItem* AddItem(const QString& aFileName);
    QString SourceOf(const QString& aFileName, bool& aFromBuffer);
    bool IsBufferOpen(const QString& aFileName);
    void InstallModule(TParsedModule& aParsed);
    // Frees, on a pool thread, an outline that no entry holds any more, and what was made of it.
    void FreeInBackground(TModuleNameSpace* aModule, std::shared_ptr<TPreparedView> aPrepared);

    // Keyed by FileNameKey: exact, case kept.
    std::map<QString, std::unique_ptr<TnsCacheItem>> fCacheList;
    INameSpaceTextSource* fTextSource = nullptr;
    TViewPreparer fViewPreparer;
    quint64 fLastGeneration = 0;
    std::unique_ptr<TParsePool> fPool;
    std::unique_ptr<TCodeServiceEventDeamon> fDaemon;
};
