#include "host/win32/ConsoleProgressView.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "host/ConsoleProgressLoop.h"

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
    const InterruptScope interrupt;
    return RunConsoleProgressLoop(task, caption, _isatty(_fileno(stderr)) != 0,
                                  [&interrupt] { return interrupt.Interrupted(); });
}
