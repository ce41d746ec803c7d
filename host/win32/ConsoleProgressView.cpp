#include "host/win32/ConsoleProgressView.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

std::atomic<bool> gInterrupted{false};

BOOL WINAPI OnControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    gInterrupted = true;
    return TRUE;
}

class InterruptScope {
public:
    InterruptScope()
    {
        gInterrupted = false;
        m_bInstalled = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
    }
    ~InterruptScope()
    {
        if (m_bInstalled)
            SetConsoleCtrlHandler(OnControl, FALSE);
    }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    bool Interrupted() const { return gInterrupted.load(); }

private:
    bool m_bInstalled = false;
};

} // namespace

bool ConsoleProgressView::Run(ProgressTask& task, const char* caption)
{
    const bool terminal = _isatty(_fileno(stderr)) != 0;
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
