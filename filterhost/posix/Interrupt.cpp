/*
 * Turns the first Ctrl-C into a flag that callers poll, and restores the earlier SIGINT handling
 * when the handler object is destroyed.
 */
#include "filterhost/Interrupt.h"

#include <signal.h>

#include "filterhost/HostError.h"

namespace filterhost {
namespace {

volatile sig_atomic_t gInterrupted = 0;
struct sigaction gPrevious;

void OnInterrupt(int)
{
    if (gInterrupted) {
        signal(SIGINT, SIG_DFL); // the second Ctrl-C: at once
        // SIGINT is blocked while its handler runs, so the raised signal takes effect once this
        // returns.
        raise(SIGINT);
        return;
    }
    gInterrupted = 1;
}

} // namespace

InterruptHandler::InterruptHandler()
{
    gInterrupted = 0;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &gPrevious);
}

InterruptHandler::~InterruptHandler() { sigaction(SIGINT, &gPrevious, nullptr); }

bool InterruptRequested() { return gInterrupted != 0; }

void ThrowIfInterrupted()
{
    if (gInterrupted)
        throw HostError("interrupted; nothing more was written", EXIT_CANCELLED);
}

} // namespace filterhost
