#pragma once
// The recently used files and project folders, oldest first, newest last.
#include "Services/EditorEvents.h"

#include <QObject>
#include <QStringList>

class TEditorService;
class TMemIniFile;

class TIDEHistory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Count READ Count)

public:
    // Registers its listener with the editor service (and removes it again when freed, so that
    // no later event reaches a freed history).
    explicit TIDEHistory(TEditorService& aEditorService);
    ~TIDEHistory() override;

    // Moves the path to the end (it is appended when new).
    Q_INVOKABLE void Add(const QString& aPath);
    Q_INVOKABLE void Clear();
    Q_INVOKABLE void Delete(int Index);
    int Count() const { return int(fItems.size()); }
    Q_INVOKABLE QString GetItem(int Index) const;
    // Appends every project folder (an entry ending with "/") to aList.
    void GetProjectsInHistory(QStringList& aList) const;
    // Section "History" of "history.ini". A damaged section raises EStringListError once the
    // entries found are listed and announced.
    void Load(const TMemIniFile& aIni);
    void Save(TMemIniFile& aIni) const;
    // Drops every entry that is neither a file nor a folder any more.
    Q_INVOKABLE void RemoveObselete();
    // Raises eetMRUChange.
    void NotifyChanged();

    const QStringList& Items() const { return fItems; }

private:
    void OnEditorEvent(TEditorEventRecord& aEvent);
    int IndexOf(const QString& aPath) const;

    TEditorService& fEditorService;
    QStringList fItems;
    int fObserverToken;
};
