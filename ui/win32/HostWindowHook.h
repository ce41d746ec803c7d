// While a plug-in that runs its filter in the host's process shows a modal dialog, the host's own
// window procedures run only under HostCallLock, so they never run beside the plug-in's call into
// the host (advanceState) from another thread. While this object lives, every window of the
// calling thread (top-level windows and, recursively, their children) has its procedure replaced
// by one that takes the lock and calls the original; they are all put back when it goes.
#pragma once

#include <windows.h>

#include <map>

#include "host/HostCallLock.h"

class ScopedHostWindowHook {
public:
    explicit ScopedHostWindowHook(HostCallLock& lock);
    ~ScopedHostWindowHook();
    ScopedHostWindowHook(const ScopedHostWindowHook&) = delete;
    ScopedHostWindowHook& operator=(const ScopedHostWindowHook&) = delete;

    // A window's procedure before the hook, and whether it is a Unicode window (hooked and
    // restored in its own character set, so its text messages are not converted).
    struct Original {
        WNDPROC procedure;
        bool bUnicode;
    };
    const std::map<HWND, Original>& Hooked() const { return m_Procedures; }

private:
    static LRESULT CALLBACK HookAnsi(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK HookUnicode(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CallOriginal(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HostCallLock& m_Lock;
    std::map<HWND, Original> m_Procedures;
    ScopedHostWindowHook* m_pOuter; // the hook of an enclosing dialog on this thread, if any
};
