/*
 * Keeps the breakpoints in one vector in the order they were added, and finds them by linear
 * search on file and line. Every insertion goes through the owning Add, which refuses duplicates.
 * Additions, removals and resets report through Notify after the list has changed, and an open
 * update bracket holds those reports back. Editor events lead to the rename and close handling,
 * where a rename asks only for a repaint.
 */
#include "Debugger/uBreakPoints.h"

#include "Platform/Exception.h"
#include "Services/uProject.h"
#include "Services/uSvcProjects.h"
#include "Utils/uCommonFunctions.h"

namespace {

// False as well when there is no project service, no active project or no item tree, so closing a
// file then drops its breakpoints.
bool IsActiveProjectFile(const QString& aFileName)
{
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    return project && project->Items() && project->Items()->FindItemByFullPath(aFileName);
}

} // namespace

TBreakPoints::TBreakPoints() = default;

TBreakPoints::~TBreakPoints() = default;

TBreakpoint* TBreakPoints::GetBreakpoint(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseListIndexError(Index);
    return fBreaks[size_t(Index)].get();
}

TBreakpoint* TBreakPoints::FindBreakPoint(const QString& aFileName, int aLineNo) const
{
    for (const auto& item : fBreaks)
        if (item->LineNo == aLineNo && SameFileName(item->FileName, aFileName))
            return item.get();
    return nullptr;
}

TBreakpoint* TBreakPoints::Add(const QString& aFileName, int aLineNo)
{
    if (TBreakpoint* existing = FindBreakPoint(aFileName, aLineNo))
        return existing;
    return Add(std::make_unique<TBreakpoint>(aFileName, aLineNo));
}

TBreakpoint* TBreakPoints::Add(std::unique_ptr<TBreakpoint> aBreak)
{
    VELMOR_ASSERT(aBreak != nullptr);
    // On a duplicate the early return destroys aBreak, so the caller must go on with the returned
    // pointer and not one it kept.
    if (TBreakpoint* existing = FindBreakPoint(aBreak->FileName, aBreak->LineNo))
        return existing;
    TBreakpoint* added = aBreak.get();
    fBreaks.push_back(std::move(aBreak));
    const TBreakPointChangeData data{added->FileName, added->LineNo, false};
    Notify(&data);
    return added;
}

void TBreakPoints::Remove(TBreakpoint* aBreak)
{
    for (size_t i = 0; i < fBreaks.size(); ++i)
        if (fBreaks[i].get() == aBreak) {
            // Copied before the erase, which frees aBreak along with its FileName.
            const TBreakPointChangeData data{aBreak->FileName, aBreak->LineNo, false};
            EraseAt(i);
            Notify(&data);
            return;
        }
}

void TBreakPoints::Remove(const QString& aFileName, int aLineNo)
{
    if (TBreakpoint* found = FindBreakPoint(aFileName, aLineNo))
        Remove(found);
}

void TBreakPoints::RemoveBreaksOf(const QString& aFileName)
{
    // A copy: the name may be a breakpoint's own, which goes with it.
    const QString fileName = aFileName;
    BeginUpdate();
    // Backwards, because an erase shifts only the entries behind it, and those have been visited.
    for (size_t i = fBreaks.size(); i-- > 0;)
        if (SameFileName(fBreaks[i]->FileName, fileName))
            EraseAt(i);
    EndUpdate();
}

void TBreakPoints::Clear()
{
    BeginUpdate();
    fBreaks.clear();
    EndUpdate();
}

void TBreakPoints::Toggle(const QString& aFileName, int aLineNo)
{
    if (TBreakpoint* found = FindBreakPoint(aFileName, aLineNo))
        Remove(found);
    else
        Add(aFileName, aLineNo);
}

void TBreakPoints::ResetHitCounts()
{
    for (const auto& item : fBreaks)
        item->RuntimeHitCount = 0;
    Notify(nullptr);
}

void TBreakPoints::BeginUpdate()
{
    ++fUpdateCount;
}

// Brackets nest: after two BeginUpdate calls the first EndUpdate lowers the count to 1 and stays
// silent, the second reaches 0 and announces.
void TBreakPoints::EndUpdate()
{
    VELMOR_ASSERT(fUpdateCount > 0);
    if (--fUpdateCount == 0)
        Notify(nullptr);
}

void TBreakPoints::OnEditorEvent(TEditorEventRecord& aEvent)
{
    switch (aEvent.EventType) {
    case eetDocumentRenamed:
        if (aEvent.NewFileName())
            RenameFile(aEvent.Data1, *aEvent.NewFileName());
        break;
    case eetDocumentClosing:
        // A project file keeps its breakpoints: they go into the project's history.
        if (EventPageIsBuffer(aEvent) && !IsActiveProjectFile(EventBufferFileName(aEvent)))
            RemoveBreaksOf(EventBufferFileName(aEvent));
        break;
    default:
        break;
    }
}

// Inside a bracket the data is dropped, not queued; the closing EndUpdate stands in for it with
// nullptr.
void TBreakPoints::Notify(const TBreakPointChangeData* aData)
{
    if (fUpdateCount == 0 && OnChange)
        OnChange(this, aData);
}

void TBreakPoints::EraseAt(size_t aIndex)
{
    fBreaks.erase(fBreaks.begin() + std::ptrdiff_t(aIndex));
}

void TBreakPoints::RenameFile(const QString& aOldName, const QString& aNewName)
{
    // The breakpoints stay where they are on screen, so nobody is told. One that meets a
    // breakpoint already on the same line of the new name is dropped, to keep one per line.
    for (size_t i = 0; i < fBreaks.size();) {
        TBreakpoint* item = fBreaks[i].get();
        if (SameFileName(item->FileName, aOldName)) {
            TBreakpoint* existing = FindBreakPoint(aNewName, item->LineNo);
            // The search finds item itself when both names mean the same file; that is no clash.
            if (existing != nullptr && existing != item) {
                EraseAt(i);
                // No step forward, as the next entry has moved into index i. With a:5, a:9, b:5
                // and a renamed to b, a:5 is erased, then a:9 at index 0 becomes b:9.
                continue;
            }
            item->FileName = aNewName;
        }
        ++i;
    }
    if (OnRepaintView)
        OnRepaintView();
}
