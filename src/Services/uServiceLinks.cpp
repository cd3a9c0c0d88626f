/*
 * Fills the hook table of the buffer pages with lambdas that forward to the GUI, editor and code
 * services, and gives the editor controls a lookup for their default options. The lambdas capture
 * nothing and read the global service pointers at each call, so a hook called while its service is
 * null does nothing or gives a fixed answer.
 */
#include "Services/uServiceLinks.h"

#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcCodeService.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"

#include <QFileInfo>

void ConnectServicesToEditor()
{
    TBufferPageServices& buffers = BufferPageServices();
    buffers.ShowError = [](const QString& aMessage) {
        if (GUIService)
            GUIService->ExecuteErrorDialog(aMessage);
    };
    buffers.AskSave = [](const QString& aFileName) {
        // With no dialog to ask through, the answer is cancel, so neither saving nor discarding
        // counts as chosen.
        return GUIService ? GUIService->ExecuteSaveDialog(aFileName) : mrCancel;
    };
    buffers.AskYesNo = [](const QString& aMessage, const QString& aYesText, const QString& aNoText,
                          bool aIsWarning) {
        // Any result but mrYes counts as no, a closed dialog or a null service included.
        return GUIService &&
               GUIService->ExecuteYesNoDialog(aMessage, aYesText, aNoText, aIsWarning) == mrYes;
    };
    buffers.InstallLanguageHooks = [](TBufferPage* aBuffer) {
        if (EditorService)
            EditorService->InstallHooksToBuffer(aBuffer);
    };
    buffers.DialogFilter = [] { return EditorService ? EditorService->DialogFilter() : QString(); };
    buffers.MoveBuffer = [](const QString& aOld, const QString& aNew) {
        // A new buffer whose placeholder is gone (never written, or deleted meanwhile) has
        // nothing to move on disk; it is still renamed and written.
        if (QFileInfo::exists(aOld) && EditorService)
            return EditorService->RenameBuffer(aOld, aNew, true, false);
        // With a service, this is reached only when aOld is not on disk, as the branch above has
        // returned otherwise.
        if (EditorService)
            EditorService->FixBufferRenaming(aOld, aNew);
        return true;
    };
    buffers.InvokeCodeCompletion = [](TBufferPage* aBuffer) {
        if (CodeService)
            CodeService->InvokeCodeCompletion(aBuffer);
    };
    buffers.InvokeParameterCallTips = [](TBufferPage* aBuffer) {
        if (CodeService)
            CodeService->InvokeParameterCallTips(aBuffer);
    };
    buffers.BufferModified = [](TBufferPage* aBuffer) {
        if (CodeService)
            CodeService->HandleBufferModified(aBuffer);
    };
    // A function rather than a pointer, since the options may not exist yet; the lookup gives null
    // until both objects do.
    TCoreEditorControl::SetDefaultOptionsLookup([]() -> const TceCommonOptions* {
        return AppOptions && AppOptions->EditorOptions()
                   ? AppOptions->EditorOptions()->CommonMemoOptions()
                   : nullptr;
    });
}
