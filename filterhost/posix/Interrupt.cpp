#include "filterhost/Interrupt.h"

#include <signal.h>

#include "filterhost/HostError.h"

namespace filterhost {
namespace {

// Ctrl-C, a terminal hung up, and kill's default: each asks filterhost to stop, and each gets the
// same care, so none leaves a temporary file behind.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

volatile sig_atomic_t gInterrupted = 0;
struct sigaction gPrevious[kStopSignalCount];

void OnInterrupt(int signalNumber)
{
    if (gInterrupted) {
        signal(signalNumber, SIG_DFL); // the second one: at once
        raise(signalNumber);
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
    for (int i = 0; i < kStopSignalCount; ++i)
        sigaction(kStopSignals[i], &action, &gPrevious[i]);
}

InterruptHandler::~InterruptHandler()
{
    for (int i = 0; i < kStopSignalCount; ++i)
        sigaction(kStopSignals[i], &gPrevious[i], nullptr);
}

bool InterruptRequested() { return gInterrupted != 0; }

void ThrowIfInterrupted()
{
    if (gInterrupted)
        throw HostError("interrupted; nothing more was written", EXIT_CANCELLED);
}

} // namespace filterhost
