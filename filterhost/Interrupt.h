// Ctrl-C, SIGTERM or SIGHUP while filterhost itself works (reading, composing, writing): the first
// one is noted and ends the work at the next row or step, so temporary files are removed and nothing
// half-written is left; a second one ends the process at once. While a plug-in's progress view
// runs, the plug-in installs its own Ctrl-C handler and restores this one afterwards; SIGTERM and
// SIGHUP then become a Ctrl-C for it, so they cancel the filter as Ctrl-C does. On Windows the
// same holds for Ctrl-C and Ctrl-Break through the console's handler list (the plug-in's handler,
// added last, is asked first); the console's closing ends the process once the handler returns.
#pragma once

namespace filterhost {

class InterruptHandler {
public:
    InterruptHandler();
    ~InterruptHandler();
    InterruptHandler(const InterruptHandler&) = delete;
    InterruptHandler& operator=(const InterruptHandler&) = delete;
};

// Whether one of them arrived since the handler was installed.
bool InterruptRequested();
// Throws HostError (exit code EXIT_CANCELLED) when it did.
void ThrowIfInterrupted();

} // namespace filterhost
