#pragma once
// Installs the debugger where the services and the editor windows below it ask for it: the
// breakpoint list's events, the project history's breakpoints, the task runner and the editor
// window's breakpoint at the caret.
void ConnectDebugger();
