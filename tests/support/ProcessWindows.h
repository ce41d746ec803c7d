// Finds a top-level window of this process by class and title. The tests of several processes
// share one display, where FindWindow alone would also see the other processes' windows. (FindWindow
// reads the titles without sending a message: a window of a thread that waits must not be asked.)
#pragma once

#include <windows.h>

inline HWND FindProcessWindow(const char* className, const char* title)
{
    for (HWND window = nullptr; (window = FindWindowExA(nullptr, window, className, title)) != nullptr;) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId())
            return window;
    }
    return nullptr;
}
