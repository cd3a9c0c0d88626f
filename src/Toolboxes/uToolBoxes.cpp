/*
 * Ties each tool window's class name to a factory that the GUI service can call later; registering
 * builds no window.
 */
#include "Toolboxes/uToolBoxes.h"

#include "Services/uSvcGUI.h"
#include "Toolboxes/uTbxBreakpoints.h"
#include "Toolboxes/uTbxCallStack.h"
#include "Toolboxes/uTbxOutput.h"
#include "Toolboxes/uTbxProjectExplorer.h"
#include "Toolboxes/uTbxSearchResults.h"
#include "Toolboxes/uTbxStructure.h"
#include "Toolboxes/uTbxThreads.h"
#include "Toolboxes/uTbxTodoList.h"
#include "Toolboxes/uTbxWatches.h"

namespace {
// Each constructor stores the window's instance variable.
template <class TToolBox> void Register(const char* aClassName)
{
    // The lambda captures nothing and makes a new window without a parent on each call. The cast
    // happens while the full type is known, so the pointer is adjusted to the IToolBox part.
    TGUIService::RegisterToolBoxFactory(QLatin1String(aClassName),
                                        [] { return static_cast<IToolBox*>(new TToolBox); });
}
} // namespace

void RegisterToolBoxes()
{
    Register<TtbxWatches>("TtbxWatches");
    Register<TtbxCallStack>("TtbxCallStack");
    Register<TTbxBreakpoints>("TTbxBreakpoints");
    Register<TtbxSearchResults>("TtbxSearchResults");
    Register<TtbxOutput>("TtbxOutput");
    Register<TtbxProjectExplorer>("TtbxProjectExplorer");
    Register<TtbxTodolist>("TtbxTodolist");
    Register<TtbxThreads>("TtbxThreads");
    Register<TtbxStructure>("TtbxStructure");
}
