#include "filterhost/Interrupt.h"

#include <windows.h>

#include <atomic>

#include "filterhost/HostError.h"

namespace filterhost {
namespace {

// Set by the console's handler thread, read by the main thread and the output's writing threads.
std::atomic<int> gInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The console calls its handlers on a thread of its own, the one added last first: while a
// plug-in's progress view runs, its handler takes Ctrl-C and Ctrl-Break (and cancels the filter),
// and this one sees them only before and after.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    const bool second = gInterrupted.exchange(1) != 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // The first one is noted; the second one gets the default handling, which ends the process.
        return second ? FALSE : TRUE;
    default:
        // The console is closed or the user logs off: the process ends when this returns, so it
        // waits a moment for the main thread to remove its temporary files on the way out.
        Sleep(2000);
        return FALSE;
    }
}

} // namespace

InterruptHandler::InterruptHandler()
{
    gInterrupted = 0;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptHandler::~InterruptHandler() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

bool InterruptRequested() { return gInterrupted != 0; }

void ThrowIfInterrupted()
{
    if (gInterrupted)
        throw HostError("interrupted; nothing more was written", EXIT_CANCELLED);
}

} // namespace filterhost
