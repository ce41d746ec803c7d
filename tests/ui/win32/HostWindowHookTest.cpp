// The host-window hook: every window of the thread, children's children included, runs its own
// procedure under the host-call lock while the hook lives, in its own character set, and has it
// back afterwards however the scope is left.
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "ui/win32/HostWindowHook.h"

namespace {

HostCallLock gLock;

// Whether another thread could take the lock now (it is held when it cannot).
bool LockFree()
{
    return std::async(std::launch::async,
                      [] {
                          if (!gLock.try_lock())
                              return false;
                          gLock.unlock();
                          return true;
                      })
        .get();
}

constexpr UINT kAsk = WM_APP + 1; // answers 1 when the lock is held, 2 when not
std::wstring gReceived;

LRESULT CALLBACK AnsiProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kAsk)
        return LockFree() ? 2 : 1;
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK UnicodeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kAsk)
        return LockFree() ? 2 : 1;
    if (message == WM_SETTEXT)
        gReceived = reinterpret_cast<const wchar_t*>(lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

class HostWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA ansi{};
        ansi.lpfnWndProc = AnsiProcedure;
        ansi.hInstance = GetModuleHandleA(nullptr);
        ansi.lpszClassName = "HookTestAnsi";
        RegisterClassA(&ansi);
        WNDCLASSW unicode{};
        unicode.lpfnWndProc = UnicodeProcedure;
        unicode.hInstance = GetModuleHandleW(nullptr);
        unicode.lpszClassName = L"HookTestUnicode";
        RegisterClassW(&unicode);
        top = CreateWindowA("HookTestAnsi", "host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr, nullptr,
                            nullptr);
        child = CreateWindowA("HookTestAnsi", "", WS_CHILD, 0, 0, 50, 50, top, nullptr, nullptr, nullptr);
        grandchild = CreateWindowA("HookTestAnsi", "", WS_CHILD, 0, 0, 20, 20, child, nullptr, nullptr, nullptr);
        wide = CreateWindowW(L"HookTestUnicode", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
        ASSERT_TRUE(top && child && grandchild && wide);
    }
    void TearDown() override
    {
        DestroyWindow(wide);
        DestroyWindow(top);
    }
    static WNDPROC Procedure(HWND window) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)); }

    HWND top = nullptr, child = nullptr, grandchild = nullptr, wide = nullptr;
};

TEST_F(HostWindows, EveryWindowRunsUnderTheLockWhileHooked)
{
    const WNDPROC before[] = {Procedure(top), Procedure(child), Procedure(grandchild), Procedure(wide)};
    {
        ScopedHostWindowHook hook(gLock);
        for (HWND window : {top, child, grandchild, wide}) {
            EXPECT_EQ(hook.Hooked().count(window), 1u);
            EXPECT_EQ(SendMessageA(window, kAsk, 0, 0), 1);
        }
        EXPECT_TRUE(IsWindowUnicode(wide));
        EXPECT_FALSE(IsWindowUnicode(top));
        SendMessageW(wide, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Gr\u00f6\u00dfe \u20ac"));
        EXPECT_EQ(gReceived, L"Gr\u00f6\u00dfe \u20ac");
        // A lock of the thread's own is taken again (the dialog's code may hold it already).
        const std::lock_guard held(gLock);
        EXPECT_EQ(SendMessageA(top, kAsk, 0, 0), 1);
    }
    const WNDPROC after[] = {Procedure(top), Procedure(child), Procedure(grandchild), Procedure(wide)};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_EQ(SendMessageA(grandchild, kAsk, 0, 0), 2);
    EXPECT_TRUE(IsWindowUnicode(wide));
}

TEST_F(HostWindows, AnExceptionLeavesEveryProcedureRestored)
{
    const WNDPROC before = Procedure(grandchild);
    try {
        ScopedHostWindowHook hook(gLock);
        EXPECT_NE(Procedure(grandchild), before);
        throw std::runtime_error("dialog failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Procedure(grandchild), before);
    EXPECT_EQ(SendMessageA(grandchild, kAsk, 0, 0), 2);
}

TEST_F(HostWindows, NestedHooksAndOtherThreadsWindows)
{
    // A window of another thread is none of this thread's.
    HWND other = nullptr;
    std::promise<void> made, done;
    std::thread owner([&] {
        other = CreateWindowA("HookTestAnsi", "other", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
        made.set_value();
        done.get_future().wait();
        DestroyWindow(other);
    });
    made.get_future().wait();
    {
        ScopedHostWindowHook outer(gLock);
        EXPECT_EQ(outer.Hooked().count(other), 0u);
        // A window made while the outer hook lives (the first dialog) is hooked by an inner one;
        // the windows hooked already keep their one original.
        HWND dialog = CreateWindowA("HookTestAnsi", "dialog", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                    nullptr, nullptr);
        {
            ScopedHostWindowHook inner(gLock);
            EXPECT_EQ(inner.Hooked().count(dialog), 1u);
            EXPECT_EQ(inner.Hooked().count(top), 0u);
            EXPECT_EQ(SendMessageA(top, kAsk, 0, 0), 1);
            EXPECT_EQ(SendMessageA(dialog, kAsk, 0, 0), 1);
        }
        EXPECT_EQ(SendMessageA(top, kAsk, 0, 0), 1);
        EXPECT_EQ(SendMessageA(dialog, kAsk, 0, 0), 2);
        DestroyWindow(dialog);
    }
    EXPECT_EQ(SendMessageA(top, kAsk, 0, 0), 2);
    done.set_value();
    owner.join();
}

} // namespace
