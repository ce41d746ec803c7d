#include "filterhost/Interrupt.h"

#include <signal.h>

#include <atomic>

#include "filterhost/HostError.h"

namespace filterhost {
namespace {

// Ctrl-C, a terminal hung up, and kill's default: each asks filterhost to stop, and each gets the
// same care, so none leaves a temporary file behind.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Read by the threads that write an output as well as by the main thread, and set by the signal
// handler: a lock-free atomic is both safe in a handler and free of data races between threads.
std::atomic<int> gInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction gPrevious[kStopSignalCount];

void OnInterrupt(int signalNumber);

// Whether someone else's Ctrl-C handler is in place: a plug-in's progress view, which cancels on it.
bool ForeignInterruptHandler()
{
    struct sigaction current = {};
    if (sigaction(SIGINT, nullptr, &current) != 0)
        return false;
    if (current.sa_flags & SA_SIGINFO)
        return true;
    return current.sa_handler != OnInterrupt && current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}

// Set while the Ctrl-C raised for a plug-in's progress view may come back: the view passes the
// Ctrl-C that cancelled it on to this handler when it restores it.
std::atomic<int> gPassedOn{0};

void OnInterrupt(int signalNumber)
{
    if (signalNumber == SIGINT && gPassedOn) {
        gPassedOn = 0; // ours, handed back: not a second one
        return;
    }
    if (gInterrupted) {
        signal(signalNumber, SIG_DFL); // the second one: at once
        raise(signalNumber);
        return;
    }
    gInterrupted = 1;
    // While a plug-in runs its progress view, it alone can stop the filter: the others become the
    // Ctrl-C it cancels on.
    if (signalNumber != SIGINT && ForeignInterruptHandler()) {
        gPassedOn = 1;
        raise(SIGINT);
    }
}

} // namespace

InterruptHandler::InterruptHandler()
{
    gInterrupted = 0;
    gPassedOn = 0;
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
