#include "host/posix/ConsoleProgressView.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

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
    const bool terminal = isatty(STDERR_FILENO) == 1;
    int shown = -1;
    auto show = [&](int position) {
        if (!terminal || position == shown)
            return;
        shown = position;
        std::fprintf(stderr, "\r%s %3d%%", caption, position / 10);
        std::fflush(stderr);
    };

    InterruptScope interrupt;
    task.Start();
    bool finished = false;
    for (int poll = 0;; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ProgressPollDelay(poll)));
        if (interrupt.Interrupted())
            break;
        float progress = 0;
        if (task.Poll(progress)) {
            finished = true;
            break;
        }
        const float limited = std::isfinite(progress) ? std::fmin(std::fmax(progress, 0.0f), 1.0f) : 0.0f;
        show(static_cast<int>(limited * kProgressRange));
    }
    if (terminal && shown >= 0) {
        std::fprintf(stderr, finished ? "\r%s done\n" : "\r%s cancelled\n", caption);
        std::fflush(stderr);
    }
    return finished;
}
