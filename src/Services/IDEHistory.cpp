/*
 * Keeps the list of recent files and project folders in step with the editor. Editor events arrive
 * in OnEditorEvent, which adds, renames or removes entries; a change then goes out through
 * NotifyChanged as an event of the same service. If that announcement comes back here, the default
 * case ignores it, so there is no loop.
 */
#include "Services/IDEHistory.h"

#include "Editor/BufferPage.h"
#include "Platform/TMemIniFile.h"
#include "Services/uAppOptions.h"
#include "Services/uProject.h"
#include "Services/uSvcEditor.h"
#include "Utils/uCommonFunctions.h"

#include <QFileInfo>

namespace {
const QString HistorySection = QStringLiteral("History");

// Paths are compared exactly (after cleaning), but a project entry keeps its trailing "/".
bool SameEntry(const QString& a, const QString& b)
{
    return a.endsWith(QLatin1Char('/')) == b.endsWith(QLatin1Char('/')) && SameFileName(a, b);
}
} // namespace

TIDEHistory::TIDEHistory(TEditorService& aEditorService) : fEditorService(aEditorService)
{
    fObserverToken = fEditorService.RegisterEventObserver(
        [this](TEditorEventRecord& aEvent) { OnEditorEvent(aEvent); });
}

TIDEHistory::~TIDEHistory()
{
    fEditorService.UnRegisterEventObserver(fObserverToken);
}

int TIDEHistory::IndexOf(const QString& aPath) const
{
    for (int i = 0; i < fItems.size(); ++i)
        if (SameEntry(fItems.at(i), aPath))
            return i;
    return -1;
}

void TIDEHistory::Add(const QString& aPath)
{
    // Found before the append, so the index still means the older copy. With "a", "b" in the list,
    // adding "a" finds 0, gives "a", "b", "a" and then drops index 0, leaving "b", "a". Appending
    // first also keeps aPath valid if it refers to an entry of this list.
    const int old = IndexOf(aPath);
    fItems.append(aPath);
    if (old >= 0)
        fItems.removeAt(old);
    NotifyChanged();
}

void TIDEHistory::Clear()
{
    fItems.clear();
    NotifyChanged();
}

void TIDEHistory::Delete(int Index)
{
    if (Index < 0 || Index >= fItems.size())
        RaiseListIndexError(Index);
    fItems.removeAt(Index);
    NotifyChanged();
}

QString TIDEHistory::GetItem(int Index) const
{
    if (Index < 0 || Index >= fItems.size())
        RaiseListIndexError(Index);
    return fItems.at(Index);
}

void TIDEHistory::GetProjectsInHistory(QStringList& aList) const
{
    for (const QString& item : fItems)
        if (item.endsWith(QLatin1Char('/')))
            aList.append(item);
}

void TIDEHistory::Load(const TMemIniFile& aIni)
{
    try {
        IniReadStringList(aIni, HistorySection, fItems);
    } catch (const EStringListError&) {
        // The entries that were there are listed all the same.
        NotifyChanged();
        throw;
    }
    NotifyChanged();
}

void TIDEHistory::Save(TMemIniFile& aIni) const
{
    IniWriteStringList(aIni, HistorySection, fItems);
}

void TIDEHistory::RemoveObselete()
{
    // Backwards, so that a removal does not shift entries still to be visited.
    for (int i = fItems.size() - 1; i >= 0; --i) {
        const QFileInfo info(fItems.at(i));
        if (!info.isFile() && !info.isDir())
            fItems.removeAt(i);
    }
    NotifyChanged();
}

void TIDEHistory::NotifyChanged()
{
    TEditorEventRecord event;
    event.EventType = eetMRUChange;
    fEditorService.NotifyEventObservers(event);
}

void TIDEHistory::OnEditorEvent(TEditorEventRecord& aEvent)
{
    switch (aEvent.EventType) {
    case eetDocumentOpened:
        if (EventPageIsBuffer(aEvent))
            Add(EventBufferFileName(aEvent));
        break;
    case eetDocumentRenamed: {
        const int i = IndexOf(aEvent.Data1);
        if (i < 0 || aEvent.NewFileName() == nullptr)
            break;
        const QString newName = *aEvent.NewFileName();
        // Renamed in place, so the entry keeps its age. With "a", "b", "c", renaming "b" to "c"
        // writes index 1 and then removes index 2, leaving "a", "c". Counting down keeps i valid,
        // because entries below it are removed only after it has been passed.
        fItems[i] = newName;
        // A rename onto a listed name would leave two entries for one file.
        for (int j = fItems.size() - 1; j >= 0; --j)
            if (j != i && SameEntry(fItems.at(j), newName))
                fItems.removeAt(j);
        NotifyChanged();
        break;
    }
    case eetDocumentClosing:
        // A buffer that was never saved has no file to open again, so its entry goes when it
        // closes.
        if (EventPageIsBuffer(aEvent) && EventBuffer(aEvent)->NewAndUnsaved()) {
            const int i = IndexOf(EventBufferFileName(aEvent));
            if (i >= 0) {
                fItems.removeAt(i);
                NotifyChanged();
            }
        }
        break;
    case eetxxxProjectLoaded:
        if (aEvent.Project())
            Add(aEvent.Project()->RootPath());
        break;
    default:
        break;
    }
}
