// Velmor's entry point.
#include "Platform/Exception.h"
#include "Platform/uApplication.h"
#include "Platform/uStartupTrace.h"
#include "uStartup.h"

#include <iostream>

int main(int argc, char** argv)
{
    StartupTraceBegin();
    TApplication app(argc, argv);
    StartupTrace("application object");
    try {
        RunUnitStartup();
    } catch (const Exception& e) {
        std::cerr << "velmor: cannot start: " << e.what() << '\n';
        return 1;
    }
    const int status = RunMainBlock(app);
    StartupTrace("shut-down: services and windows freed");
    return status;
}
