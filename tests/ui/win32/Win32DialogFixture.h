// A filter dialog's Win32 window over the real procedure and preview renderer, made from this
// program's copy of the plug-in's template and shown without a modal loop: the test drives it with
// messages to its controls on its own thread and pumps its messages, as a modal loop would.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <type_traits>

#include "acutix/SharpenKernel.h"
#include "algorithm/InProcessRun.h"
#include "plugins/acutix/AcutixDialog.h"
#include "plugins/calmora/CalmoraDialog.h"
#include "ui/ControlIds.h"
#include "ui/FilterDialogClient.h"
#include "ui/win32/Win32DialogToolkit.h"
#include "ui/win32/Win32DialogWindow.h"
#include "worker/RemoteRun.h"

template <class Plugin>
constexpr bool kIsCalmora = std::is_same_v<Plugin, CalmoraDialog>;

template <class Plugin>
constexpr const char* TemplateName()
{
    return kIsCalmora<Plugin> ? "CALMORA_ANISO_DIALOG" : "ACUTIX_DIALOG";
}

template <class Plugin>
std::unique_ptr<FilterRun<typename Plugin::Params, typename Plugin::Settings>> Win32TestRun()
{
    if constexpr (kIsCalmora<Plugin>)
        return std::make_unique<RemoteRun>(CALMORA_HELPER_PATH);
    else
        return std::make_unique<InProcessRun<acutix::SharpenKernel>>(acutix::GetProgress);
}

// Passes every message on, counting the timer messages (read by another thread too) and noting
// which edit reported the focus first.
class CountingClient : public ModalClient {
public:
    explicit CountingClient(ModalClient& inner) : m_Inner(inner) {}
    std::string Title() const override { return m_Inner.Title(); }
    std::vector<ControlInfo> Controls() const override { return m_Inner.Controls(); }
    void Attach(DialogWindow& window) override { m_Inner.Attach(window); }
    void Detach() override { m_Inner.Detach(); }
    PaintList PaintPreview() override { return m_Inner.PaintPreview(); }
    bool Handle(const DialogMessage& message) override
    {
        if (message.type == MessageType::Timer)
            ++timers;
        if (message.type == MessageType::Command && message.iCode == kCodeSetFocus && firstFocus == 0)
            firstFocus = message.iId;
        return m_Inner.Handle(message);
    }
    std::atomic<int> timers{0};
    int firstFocus = 0;

private:
    ModalClient& m_Inner;
};

// Runs this thread's messages for a while, the dialog's keys going through IsDialogMessage.
inline void PumpMessages(HWND dialog, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            if (!dialog || !IsDialogMessageA(dialog, &message)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
    }
}

// Sets this thread's state of one key, as pressing or releasing it does before its message.
inline void SetKeyDown(int virtualKey, bool down)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[virtualKey] = down ? 0x80 : 0;
    if (virtualKey == VK_LMENU || virtualKey == VK_RMENU)
        keys[VK_MENU] = (keys[VK_LMENU] | keys[VK_RMENU]) & 0x80;
    if (virtualKey == VK_LSHIFT || virtualKey == VK_RSHIFT || virtualKey == VK_SHIFT)
        keys[VK_SHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

template <class Plugin>
struct Win32DialogFixture {
    using Run = FilterRun<typename Plugin::Params, typename Plugin::Settings>;

    // host is viewed, not copied: it must outlive the fixture.
    explicit Win32DialogFixture(const CImg& host, std::unique_ptr<Run> run = Win32TestRun<Plugin>())
        : preview(std::move(run)), client(state), counting(client)
    {
        preview.m_HostImage.View(host, 0, 0);
        preview.m_HostLayout = {host.m_iChannels >= 3 ? 3 : 1, host.m_iChannels == 4};
        model.m_PreviewParams = Plugin::DefaultParams();
        if constexpr (kIsCalmora<Plugin>) {
            calmora::SetDefaults(model.m_PreviewSettings);
            model.m_PreviewSettings.gpu = 0;
        }
        if constexpr (Plugin::kConvertsWholeImage)
            preview.ConvertHostImage();
        state.m_pPreview = &preview;
        state.m_pModel = &model;
        InitDialogControls();
        window = std::make_unique<Win32DialogWindow>(counting, GetModuleHandleA(nullptr), TemplateName<Plugin>());
        window->CreateModeless(nullptr);
        dialog = window->Window();
        Pump(50);
    }
    ~Win32DialogFixture()
    {
        SetKeyDown(VK_LMENU, false);
        SetKeyDown(VK_RMENU, false);
        SetKeyDown(VK_SHIFT, false);
        if (!window->Ended())
            window->EndDialog(kDialogCancelled);
        client.Detach();
        window.reset();
        preview.Stop();
    }

    HWND Control(int32_t id) const { return GetDlgItem(dialog, id); }
    std::string Text(int32_t id) const
    {
        char text[256] = {};
        GetWindowTextA(Control(id), text, sizeof text);
        return text;
    }
    void Pump(DWORD milliseconds) { PumpMessages(dialog, milliseconds); }

    // Gives an edit the focus as the system does when the user clicks it (its WM_SETFOCUS), apart
    // from the desktop's activation: the tests share one desktop, and another test's dialog that
    // comes up takes the activation, and the focus with it, at any moment.
    void FocusEdit(int32_t id)
    {
        ::SetFocus(nullptr);
        SendMessageA(Control(id), WM_SETFOCUS, 0, 0);
    }

    // Types into an edit as the keyboard does: focus, everything selected, one character each.
    void Type(int32_t id, const char* text)
    {
        const HWND edit = Control(id);
        ::SetFocus(edit);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        for (const char* c = text; *c; ++c)
            SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(*c)), 1);
    }

    // The preview area's rectangle in the dialog's client coordinates.
    RECT PreviewRect() const
    {
        RECT r{};
        GetWindowRect(Control(control::kPreview), &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // A mouse message to the dialog at a point of the preview area (the preview lets the mouse
    // through to the dialog).
    void Mouse(UINT message, WPARAM buttons, int previewX, int previewY)
    {
        const RECT r = PreviewRect();
        SendMessageA(dialog, message, buttons, MAKELPARAM(r.left + previewX, r.top + previewY));
    }

    // Lets the messages run until the preview has collected its run.
    bool WaitForPreview(DWORD milliseconds = 60000)
    {
        const DWORD start = GetTickCount();
        Pump(20);
        while (preview.IsRendering()) {
            if (GetTickCount() - start > milliseconds)
                return false;
            Pump(10);
        }
        Pump(20); // the repaint that follows
        return true;
    }

    PreviewRenderer<Plugin> preview;
    DialogModel<typename Plugin::Params, typename Plugin::Settings> model;
    DialogState<Plugin> state;
    FilterDialogClient<Plugin> client;
    CountingClient counting;
    std::unique_ptr<Win32DialogWindow> window;
    HWND dialog = nullptr;
};
