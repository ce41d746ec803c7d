#include "host/ConsoleProgressLoop.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

bool RunConsoleProgressLoop(ProgressTask& task, const char* caption, bool terminal,
                            const std::function<bool()>& interrupted)
{
    int shown = -1;
    auto show = [&](int position) {
        if (!terminal || position == shown)
            return;
        shown = position;
        std::fprintf(stderr, "\r%s %3d%%", caption, position / 10);
        std::fflush(stderr);
    };

    task.Start();
    bool finished = false;
    for (int poll = 0;; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ProgressPollDelay(poll)));
        if (interrupted())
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
