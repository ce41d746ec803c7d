#include "host/posix/ConsoleProgressView.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "host/ConsoleProgressLoop.h"

namespace {

volatile sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

// Installs the Cancel handler for the view's lifetime and puts the host's action back.
class InterruptScope {
public:
    InterruptScope()
    {
        gInterrupted = 0;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND; // the next Ctrl-C takes the default action
        m_bInstalled = sigaction(SIGINT, &action, &m_Previous) == 0;
    }
    ~InterruptScope()
    {
        if (!m_bInstalled)
            return;
        sigaction(SIGINT, &m_Previous, nullptr);
        // A host that handles Ctrl-C itself hears of this one too: it tells a cancel from a
        // failure by it. A default or ignored action is not raised again.
        const bool hostHandles = (m_Previous.sa_flags & SA_SIGINFO) != 0
                                     ? m_Previous.sa_sigaction != nullptr
                                     : m_Previous.sa_handler != SIG_DFL && m_Previous.sa_handler != SIG_IGN;
        if (gInterrupted && hostHandles)
            raise(SIGINT);
    }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    bool Interrupted() const { return gInterrupted != 0; }

private:
    struct sigaction m_Previous {};
    bool m_bInstalled = false;
};

} // namespace

bool ConsoleProgressView::Run(ProgressTask& task, const char* caption)
{
    const InterruptScope interrupt;
    return RunConsoleProgressLoop(task, caption, isatty(STDERR_FILENO) == 1,
                                  [&interrupt] { return interrupt.Interrupted(); });
}
