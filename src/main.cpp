// Velmor's entry point.
#include "Platform/Exception.h"
#include "Platform/uApplication.h"
#include "uStartup.h"

#include <iostream>

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    try {
        RunUnitStartup();
    } catch (const Exception& e) {
        std::cerr << "velmor: cannot start: " << e.what() << '\n';
        return 1;
    }
    return RunMainBlock(app);
}
