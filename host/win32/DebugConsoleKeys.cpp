// On Windows the plug-in asks the system itself: the foreground window belongs to the host's
// process, and left Ctrl and left Shift are held. The console is then allocated, and standard
// output and error reopened on it, so that the worker started afterwards shares it.
#include "host/DebugConsoleKeys.h"

#include <windows.h>

#include <cstdio>

namespace {

bool IsForegroundProcess()
{
    const HWND window = GetForegroundWindow();
    if (!window)
        return false;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

bool Held(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

} // namespace

bool DebugConsoleKeysHeld(const SPBasicSuite* /*basic*/)
{
    if (!IsForegroundProcess() || !Held(VK_LCONTROL) || !Held(VK_LSHIFT))
        return false;
    if (AllocConsole()) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
    return true;
}
