// Test stand-in: keeps Wine's desktop open while the tests run. Wine starts the desktop with the
// first program that needs it, and the desktop keeps that program's standard error open: a test
// that started it seemed to ctest to last until the desktop closed, after the last program of the
// whole run. Started first by the Windows test script, with output of its own; it says "ready" once
// it holds the desktop and runs until the server ends it.
#include <windows.h>

#include <cstdio>

int main()
{
    // Asking for the desktop window starts the desktop and joins it. Without a display no window can
    // be made, but the desktop is held all the same; on a display a hidden window of its own holds it.
    if (!GetDesktopWindow())
        return 1;
    CreateWindowExA(0, "STATIC", "desktop keeper", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleA(nullptr),
                    nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}
