/*
 * Connects the debugger to the lower layers, which reach it only through function hooks.
 * ConnectDebugger fills those hooks with functions that look up the global DebuggerService at each
 * call, so they can be installed before the service exists and still give a neutral answer once it
 * is gone. Breakpoints pass through in both directions: a change in the list goes out to the
 * editors, the view and the debugger, while the project history copies the list out and later
 * loads it back.
 */
#include "Debugger/uDebuggerLinks.h"

#include "Debugger/uBreakPoints.h"
#include "Debugger/uSvcDebugger.h"
#include "Editor/BufferPage.h"
#include "Services/EditorForm.h"
#include "Services/uSvcEditor.h"
#include "Services/uUpperLayers.h"

#include <memory>

namespace {

// Looked up afresh each time and not cached, because the list belongs to the service and goes with
// it.
TBreakPoints* BreakPointList()
{
    return DebuggerService ? DebuggerService->BreakPoints() : nullptr;
}

// The breakpoint list's change event: only the changed line when one breakpoint of the active
// buffer's file changed, else the whole active editor.
void BreakpointsChanged(const TBreakPointChangeData* aData)
{
    if (EditorService) {
        if (aData && !aData->MaybeMoreChanges)
            EditorService->RepaintAllEditors(aData->FileName, aData->Line);
        else
            EditorService->RepaintAllEditors(QString(), 0);
    }
    TBreakPoints* breakPoints = BreakPointList();
    if (breakPoints && breakPoints->OnReloadView)
        breakPoints->OnReloadView();
    if (DebuggerService)
        DebuggerService->SendBreakpoints();
}

std::vector<TProjectHistory::TBreak> HistoryBreakpoints()
{
    std::vector<TProjectHistory::TBreak> result;
    TBreakPoints* breaks = BreakPointList();
    // Without a list the count is 0, so the loop never uses the null pointer.
    const int count = breaks ? breaks->Count() : 0;
    for (int i = 0; i < count; ++i) {
        const TBreakpoint* b = breaks->GetBreakpoint(i);
        TProjectHistory::TBreak entry;
        entry.FileName = b->FileName;
        entry.LineNo = b->LineNo;
        entry.Enabled = b->Enabled;
        entry.HitcountToBreak = b->HitcountToBreak;
        entry.Condition = b->Condition;
        entry.CanExecStatement = b->CanExecStatement;
        entry.ExecStatement = b->ExecStatement;
        result.push_back(entry);
    }
    return result;
}

// Nothing is removed first: breakpoints already in the list are still there when the saved ones
// are added.
void RestoreHistoryBreakpoints(const std::vector<TProjectHistory::TBreak>& aBreaks)
{
    TBreakPoints* breaks = BreakPointList();
    if (!breaks)
        return;
    breaks->BeginUpdate();
    // The guard calls EndUpdate on every way out, an exception from Add included, so BeginUpdate
    // is never left unmatched.
    struct TEnd
    {
        TBreakPoints* List;
        ~TEnd() { List->EndUpdate(); }
    } end{breaks};
    for (const TProjectHistory::TBreak& b : aBreaks) {
        if (b.FileName.isEmpty())
            continue;
        // The fields are filled in before Add, so the list receives a complete breakpoint.
        // Ownership moves with it.
        auto item = std::make_unique<TBreakpoint>(b.FileName, b.LineNo);
        item->Enabled = b.Enabled;
        item->HitcountToBreak = b.HitcountToBreak;
        item->Condition = b.Condition;
        item->CanExecStatement = b.CanExecStatement;
        item->ExecStatement = b.ExecStatement;
        breaks->Add(std::move(item));
    }
}

} // namespace

void ConnectDebugger()
{
    TDebuggerHooks& hooks = DebuggerHooks();
    hooks.EditorObservers = [] {
        return QList<IEditorEventObserver*>{DebuggerService, BreakPointList()};
    };
    hooks.ConnectBreakpoints = [](bool aConnect) {
        // Through the variable: the list outlives the editor service, which goes first.
        if (TBreakPoints* breakPoints = BreakPointList()) {
            if (aConnect)
                breakPoints->OnChange = [](TBreakPoints*, const TBreakPointChangeData* aData) {
                    // Tested at each change: without an editor service the view reload is skipped
                    // too, not only the repaint.
                    if (EditorService)
                        BreakpointsChanged(aData);
                };
            else
                breakPoints->OnChange = nullptr;
        }
    };
    // Without a service there is nothing to end, so the reset counts as granted.
    hooks.RequestReset = [] { return !DebuggerService || DebuggerService->RequestReset(); };
    hooks.HideWindows = [] {
        return DebuggerService && DebuggerService->DebuggerOptions()->HideWindow;
    };
    hooks.InvokeTask = [](TIDETask* aTask) {
        if (DebuggerService)
            DebuggerService->InvokeTask(aTask);
    };
    hooks.Breakpoints = HistoryBreakpoints;
    hooks.RestoreBreakpoints = RestoreHistoryBreakpoints;
    // 5347 is also the initial value in TDebuggerOptions and the fallback in its Load; the three
    // have to change together.
    hooks.Port = [] { return DebuggerService ? DebuggerService->DebuggerOptions()->Port : 5347; };
    EditorFormServices().BreakpointAtCaret = [](TBufferPage* aBuffer) -> TBreakpoint* {
        TBreakPoints* list = BreakPointList();
        if (list == nullptr || aBuffer == nullptr || aBuffer->Memo() == nullptr)
            return nullptr;
        // The result still belongs to the list. A nullptr can also mean that the caret's line has
        // no breakpoint.
        return list->FindBreakPoint(aBuffer->FileName(), aBuffer->Memo()->CaretY());
    };
}
