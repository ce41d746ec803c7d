#include "ui/win32/HostWindowHook.h"

#include <vector>

namespace {

// The hook of the thread's innermost modal dialog: the hook procedure has no other way to its map.
thread_local ScopedHostWindowHook* tCurrentHook = nullptr;

BOOL CALLBACK CollectChild(HWND window, LPARAM windows)
{
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM windows)
{
    auto* list = reinterpret_cast<std::vector<HWND>*>(windows);
    list->push_back(window);
    // EnumChildWindows walks the children's children too.
    EnumChildWindows(window, CollectChild, windows);
    return TRUE;
}

} // namespace

ScopedHostWindowHook::ScopedHostWindowHook(HostCallLock& lock) : m_Lock(lock), m_pOuter(tCurrentHook)
{
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), CollectTopLevel, reinterpret_cast<LPARAM>(&windows));
    // Recorded first, replaced after: a window's messages may arrive while the others are hooked.
    for (HWND window : windows) {
        if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
            continue; // a child window of another thread: not ours to replace
        const bool unicode = IsWindowUnicode(window) != FALSE;
        const auto procedure = reinterpret_cast<WNDPROC>(unicode ? GetWindowLongPtrW(window, GWLP_WNDPROC)
                                                                 : GetWindowLongPtrA(window, GWLP_WNDPROC));
        // Hooked already by an enclosing dialog's hook, which keeps its original.
        if (!procedure || procedure == &HookAnsi || procedure == &HookUnicode)
            continue;
        m_Procedures.emplace(window, Original{procedure, unicode});
    }
    tCurrentHook = this;
    for (const auto& [window, original] : m_Procedures) {
        if (original.bUnicode)
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookUnicode));
        else
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookAnsi));
    }
}

ScopedHostWindowHook::~ScopedHostWindowHook()
{
    for (const auto& [window, original] : m_Procedures) {
        if (!IsWindow(window))
            continue;
        if (original.bUnicode)
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original.procedure));
        else
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original.procedure));
    }
    tCurrentHook = m_pOuter;
}

LRESULT ScopedHostWindowHook::CallOriginal(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    for (ScopedHostWindowHook* hook = tCurrentHook; hook; hook = hook->m_pOuter) {
        const auto found = hook->m_Procedures.find(window);
        if (found == hook->m_Procedures.end())
            continue;
        const Original original = found->second;
        const std::lock_guard lock(hook->m_Lock);
        return original.bUnicode ? CallWindowProcW(original.procedure, window, message, wParam, lParam)
                                 : CallWindowProcA(original.procedure, window, message, wParam, lParam);
    }
    return IsWindowUnicode(window) ? DefWindowProcW(window, message, wParam, lParam)
                                   : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK ScopedHostWindowHook::HookAnsi(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallOriginal(window, message, wParam, lParam);
}

LRESULT CALLBACK ScopedHostWindowHook::HookUnicode(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallOriginal(window, message, wParam, lParam);
}
