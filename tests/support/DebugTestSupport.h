#pragma once
// What a test or bench that debugs a real program starts from: the machine's Python as the
// current environment, the debugger script of the build tree, free ports, and no before-debug
// action or exception stops.
#include "Debugger/uSvcDebugger.h"
#include "Platform/uCommandLine.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcPythonEnvironments.h"
#include "support/PythonTestSupport.h"

#include <QByteArray>

// Answers the environment made current; the caller checks that a port was found
// (DebuggerService->DebuggerOptions()->Port is not 0).
inline TPythonEnvironment* PrepareMachinePythonDebugging()
{
    AppPaths.HelperFolder = VELMOR_BUILD_ROOT "/bin/";
    TPythonEnvironment* environment = PythonEnvironmentService->Add();
    environment->SetDisplayName("Machine Python");
    environment->ExecutablePath = QuoteArgument(MachinePython()) + " -u";
    PythonEnvironmentService->SetCurrentEnvironment(environment);
    TDebuggerOptions* options = DebuggerService->DebuggerOptions();
    options->Port = FreePortPair();
    options->BeforeDebugAction = bdaDoNothing;
    options->ExcHandlerAction = ehaNever;
    return environment;
}

// The program the debug tests step through; the comments are its line numbers.
inline const QByteArray DebugSampleProgram = "def add(a, b):\n"   // 1
                                             "    c = a + b\n"    // 2
                                             "    return c\n"     // 3
                                             "\n"                 // 4
                                             "x = 1\n"            // 5
                                             "y = add(x, 2)\n"    // 6
                                             "z = y * 10\n"       // 7
                                             "print('z =', z)\n"; // 8
