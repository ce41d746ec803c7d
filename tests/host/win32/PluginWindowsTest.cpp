// The Windows plug-in files with a host that has a window, as Photoshop has: the real .8bf's
// PluginMain under Wine on a display. The progress dialog appears over the host's window and its
// Cancel ends a long run with the cancel code and the image as it was; Acutix's dialogs run with
// the host's windows hooked (the progress dialog and the filter dialog), and the host has its own
// procedures back afterwards; the call's message boxes belong to the host's window. The test clicks as a user would, by
// window messages from a thread of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "FakeHost.h"
#include "host/ProgressDialogTemplate.h"
#include "host/PropertyList.h"
#include "support/ProcessWindows.h"

namespace {

using plist::FourCC;
using PluginMainFunction = void (*)(int16_t, void*, intptr_t*, int16_t*);

constexpr int kPreviewArea = 5; // the filter dialog's control

// What the host's window saw while a plug-in ran.
std::atomic<int> gMessagesWhileHooked{0};
std::atomic<bool> gChildHooked{false};
HWND gChild = nullptr;
WNDPROC gChildProcedure = nullptr;

LRESULT CALLBACK HostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Called through the plug-in's hook, the window's procedure is the hook's, not this one.
    if (GetWindowLongPtrA(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&HostProcedure)) {
        ++gMessagesWhileHooked;
        if (GetWindowLongPtrA(gChild, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(gChildProcedure))
            gChildHooked = true;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The host's main window with one child control, active, as when the user picks the filter.
class HostWindow {
public:
    HostWindow()
    {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = HostProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "PluginTestHost";
        RegisterClassA(&windowClass);
        m_hWindow = CreateWindowExA(0, "PluginTestHost", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 320, 240,
                                    nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        gChild = CreateWindowExA(0, "STATIC", "document", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, m_hWindow, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        gChildProcedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(gChild, GWLP_WNDPROC));
        SetForegroundWindow(m_hWindow);
        SetActiveWindow(m_hWindow);
        gMessagesWhileHooked = 0;
        gChildHooked = false;
    }
    ~HostWindow()
    {
        DestroyWindow(m_hWindow);
        UnregisterClassA("PluginTestHost", GetModuleHandleA(nullptr));
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    HWND Handle() const { return m_hWindow; }
    bool OwnProcedures() const
    {
        return GetWindowLongPtrA(m_hWindow, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&HostProcedure) &&
               GetWindowLongPtrA(gChild, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(gChildProcedure);
    }

private:
    HWND m_hWindow = nullptr;
};

// A dialog of this process with this title (the progress dialog, a message box), once it is up;
// null after a minute without.
HWND WaitForDialog(const char* title)
{
    for (int i = 0; i < 3000; ++i) {
        if (HWND window = FindProcessWindow("#32770", title); window && IsWindowVisible(window))
            return window;
        Sleep(20);
    }
    return nullptr;
}

// What the user-side thread saw of a dialog before it pressed a button in it.
struct SeenDialog {
    bool bFound = false;
    HWND hOwner = nullptr;
    DWORD iThread = 0;
};

// Presses the button of the dialog with this title from another thread, as a click would.
std::thread PressWhenShown(const char* title, int button, SeenDialog& seen)
{
    return std::thread([title, button, &seen] {
        const HWND dialog = WaitForDialog(title);
        if (!dialog)
            return;
        seen.bFound = true;
        seen.hOwner = GetWindow(dialog, GW_OWNER);
        seen.iThread = GetWindowThreadProcessId(dialog, nullptr);
        if (HWND control = GetDlgItem(dialog, button))
            SendMessageA(control, BM_CLICK, 0, 0);
        else
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    });
}

class PluginWithHostWindow : public testing::Test {
protected:
    void Load(const char* path)
    {
        m_hModule = LoadLibraryA(path);
        ASSERT_NE(m_hModule, nullptr) << path << ": " << GetLastError();
        m_Entry = reinterpret_cast<PluginMainFunction>(
            reinterpret_cast<void*>(GetProcAddress(m_hModule, "PluginMain")));
        ASSERT_NE(m_Entry, nullptr);
    }
    int16_t Call(int16_t selector, void* record)
    {
        intptr_t data = 0;
        int16_t result = 99;
        m_Entry(selector, record, &data, &result);
        return result;
    }

    HostWindow m_Host;
    HMODULE m_hModule = nullptr; // left loaded, as a host keeps plug-ins
    PluginMainFunction m_Entry = nullptr;
};

} // namespace

TEST_F(PluginWithHostWindow, CancelInCalmorasProgressDialogEndsALongRunAndLeavesTheImage)
{
    Load(CALMORA_PLUGIN_PATH);
    FakeHost::Options o;
    o.width = 300;
    o.height = 200;
    FakeHost host(o);
    host.Record().platformData->hwnd = reinterpret_cast<intptr_t>(m_Host.Handle());
    // Replayed without the filter dialog, with enough iterations to run for minutes.
    host.SetDescriptor(FakeDescriptor{{Integer(FourCC("iteR"), 5000)}});
    host.Scripting().playInfo = plugInDialogDontDisplay;

    SeenDialog seen;
    std::thread user = PressWhenShown("Removing noise...", kProgressCancelId, seen);
    const int16_t result = Call(filterSelectorStart, &host.Record());
    user.join();

    ASSERT_TRUE(seen.bFound);
    EXPECT_EQ(seen.hOwner, m_Host.Handle());
    EXPECT_EQ(seen.iThread, GetCurrentThreadId());
    EXPECT_EQ(result, userCanceledErr);
    ASSERT_NE(host.m_pOutput, nullptr);
    EXPECT_EQ(*host.m_pOutput, host.m_Source);
    EXPECT_NE(host.Recorded(), nullptr); // written before the run, as for a finished one
    // Calmora's filter runs in its worker: it leaves the host's windows alone.
    EXPECT_EQ(gMessagesWhileHooked, 0);
}

TEST_F(PluginWithHostWindow, AcutixHooksTheHostsWindowsWhileItsProgressDialogRuns)
{
    Load(ACUTIX_PLUGIN_PATH);
    FakeHost::Options o;
    o.width = 64;
    o.height = 48;
    FakeHost host(o);
    host.Record().platformData->hwnd = reinterpret_cast<intptr_t>(m_Host.Handle());
    host.Scripting().playInfo = plugInDialogDontDisplay;

    EXPECT_EQ(Call(filterSelectorStart, &host.Record()), noErr);
    ASSERT_NE(host.m_pOutput, nullptr);
    EXPECT_NE(*host.m_pOutput, host.m_Source);
    // The dialog disabled and enabled its owner, the host's window, whose messages went through the
    // hook; the child was hooked too; both have their own procedures back.
    EXPECT_GT(gMessagesWhileHooked, 0);
    EXPECT_TRUE(gChildHooked);
    EXPECT_TRUE(m_Host.OwnProcedures());
}

// While the filter dialog is up, the host's windows run through the hook (seen from the user's
// thread); Cancel ends the call with the cancel code and gives them their own procedures back.
TEST_F(PluginWithHostWindow, AcutixHooksTheHostsWindowsWhileItsFilterDialogIsUp)
{
    Load(ACUTIX_PLUGIN_PATH);
    FakeHost::Options o;
    o.width = 64;
    o.height = 48;
    FakeHost host(o);
    host.Record().platformData->hwnd = reinterpret_cast<intptr_t>(m_Host.Handle());
    host.Scripting().playInfo = plugInDialogDisplay;

    bool found = false;
    bool hooked = false;
    std::thread user([&] {
        const HWND dialog = WaitForDialog("Acutix");
        if (!dialog || !GetDlgItem(dialog, kPreviewArea))
            return;
        found = true;
        hooked = !m_Host.OwnProcedures() &&
                 GetWindowLongPtrA(m_Host.Handle(), GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&HostProcedure) &&
                 GetWindowLongPtrA(gChild, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(gChildProcedure);
        SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(Call(filterSelectorStart, &host.Record()), userCanceledErr);
    user.join();

    ASSERT_TRUE(found);
    EXPECT_TRUE(hooked);
    EXPECT_TRUE(m_Host.OwnProcedures());
    ASSERT_NE(host.m_pOutput, nullptr);
    EXPECT_EQ(*host.m_pOutput, host.m_Source);
}

// The about box is the host window's, on the host's thread (a box on another thread would wait for
// the owner it disables, which waits for the box).
TEST_F(PluginWithHostWindow, AboutBoxBelongsToTheHostsWindow)
{
    Load(ACUTIX_PLUGIN_PATH);
    FakeHost host({});
    host.About().platformData = host.Record().platformData;
    host.Record().platformData->hwnd = reinterpret_cast<intptr_t>(m_Host.Handle());

    SeenDialog seen;
    std::thread user = PressWhenShown("Acutix", IDOK, seen);
    EXPECT_EQ(Call(filterSelectorAbout, &host.About()), 99); // the about selector writes no result
    user.join();

    ASSERT_TRUE(seen.bFound);
    EXPECT_EQ(seen.hOwner, m_Host.Handle());
    EXPECT_EQ(seen.iThread, GetCurrentThreadId());
    EXPECT_TRUE(m_Host.OwnProcedures());
}
