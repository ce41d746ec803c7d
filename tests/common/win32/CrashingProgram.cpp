// Test stand-in: installs the crash handler for the product its argument names and then faults.
#include <cstdio>

#include "common/CrashHandler.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    InstallCrashHandler(argv[1]);
    std::fflush(stderr);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 3;
}
