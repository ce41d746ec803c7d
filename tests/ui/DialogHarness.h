// A dialog window without a display, and a harness that drives the real dialog procedure and the
// real preview renderer through the window's messages, as a modal loop would, for any dialog trait
// and preview run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Diagnostics.h"
#include "support/TestImages.h"
#include "ui/ControlIds.h"
#include "ui/FilterDialogClient.h"
#include "ui/ShowFilterDialog.h"

class FakeWindow : public DialogWindow {
public:
    // Where the preview area lies: client (10, 20) … (410, 420), on screen 1000 further right and down.
    static constexpr ScreenRect kClient{10, 20, 410, 420};
    static constexpr int32_t kScreenOffset = 1000;
    static inline const CursorHandle kArrow = reinterpret_cast<CursorHandle>(0x10);
    static inline const CursorHandle kHand = reinterpret_cast<CursorHandle>(0x20);

    std::string GetText(int32_t id) override { return texts[id]; }
    void SetCheck(int32_t id, bool checked) override { checks[id] = checked; }
    void AddItem(int32_t id, const std::string& text) override { items[id].push_back(text); }
    void SetSelection(int32_t id, int32_t index) override
    {
        selections[id] = index;
        if (editableLists.count(id) > 0) // the box's edit takes the item's text
            texts[id] = items[id].at(static_cast<size_t>(index));
    }
    int32_t GetSelection(int32_t id) override { return selections.count(id) ? selections[id] : -1; }
    void Enable(int32_t id, bool on) override { enabled[id] = on; }
    void Show(int32_t id, bool on) override { visible[id] = on; }
    void SetFocus(int32_t id) override { focus = id; }
    void SetProgressRange(int32_t, int32_t low, int32_t high) override { progressRange = {low, high}; }
    void SetProgressPosition(int32_t, int32_t position) override { progress = position; }
    void RepaintPreview() override { ++repaints; }
    void CaptureMouse() override { captured = true; }
    void ReleaseMouse() override { captured = false; }
    CursorHandle LoadHandCursor() override { return kHand; }
    CursorHandle SetCursor(CursorHandle c) override { return std::exchange(cursor, c); }
    void StartTimer(int32_t id, int32_t ms) override { timers[id] = ms; }
    void EndDialog(int32_t r) override
    {
        ended = true;
        result = r;
    }
    void ShowMessageBox(const std::string& text, const std::string& caption) override
    {
        boxes.push_back({text, caption});
    }
    bool SetClipboardText(const std::string& text) override
    {
        if (clipboardThrows)
            clipboardThrows();
        if (!clipboardAvailable)
            return false;
        clipboard = text;
        return true;
    }
    void PostCommand(int32_t id, int32_t code) override
    {
        std::lock_guard lock(m_Mutex);
        m_Posted.push_back(DialogMessage::Command(id, code));
    }
    void PostTimer(int32_t id) override
    {
        std::lock_guard lock(m_Mutex);
        m_Posted.push_back(DialogMessage::Timer(id));
    }
    void AppendSystemMenuSeparator() override { systemMenu.push_back("-"); }
    void AppendSystemMenuItem(int32_t command, const std::string& text) override
    {
        systemMenu.push_back(std::to_string(command) + " " + text);
    }
    bool IsKeyDown(Key key) override { return key == Key::LeftAlt ? leftAlt : shift; }
    ScreenRect PreviewClientRect() override { return kClient; }
    ScreenRect PreviewScreenRect() override
    {
        return {kClient.left + kScreenOffset, kClient.top + kScreenOffset, kClient.right + kScreenOffset,
                kClient.bottom + kScreenOffset};
    }

    std::optional<DialogMessage> TakePosted()
    {
        std::lock_guard lock(m_Mutex);
        if (m_Posted.empty())
            return std::nullopt;
        DialogMessage m = m_Posted.front();
        m_Posted.pop_front();
        return m;
    }
    size_t PostedCount()
    {
        std::lock_guard lock(m_Mutex);
        return m_Posted.size();
    }

    std::map<int32_t, std::string> texts;
    std::map<int32_t, bool> checks, enabled, visible;
    std::map<int32_t, std::vector<std::string>> items;
    std::map<int32_t, int32_t> selections;
    std::map<int32_t, int32_t> timers;
    std::set<int32_t> editableLists; // list boxes with an edit of their own
    std::vector<std::string> systemMenu;
    std::vector<std::pair<std::string, std::string>> boxes;
    std::optional<std::string> clipboard;
    bool clipboardAvailable = true;
    std::function<void()> clipboardThrows;
    std::pair<int32_t, int32_t> progressRange{0, 0};
    int32_t progress = -1;
    int32_t focus = 0;
    int repaints = 0;
    bool captured = false;
    CursorHandle cursor = kArrow;
    bool ended = false;
    int32_t result = -1;
    bool leftAlt = false;
    bool shift = false;

protected:
    void WriteText(int32_t id, std::string_view text) override { texts[id] = std::string(text); }

private:
    std::mutex m_Mutex;
    std::deque<DialogMessage> m_Posted;
};

// Lines that reached the diagnostic output while it lives.
class LogCapture {
public:
    LogCapture()
    {
        SetDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(m_Mutex);
            m_Lines.emplace_back(line);
        });
    }
    ~LogCapture() { SetDiagnosticSink({}); }
    int Count(std::string_view part)
    {
        std::lock_guard lock(m_Mutex);
        int n = 0;
        for (const std::string& line : m_Lines)
            n += line.find(part) != std::string::npos;
        return n;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

// An 8-bit host image with edges and a little noise.
struct HostPicture {
    HostPicture(int width, int height, int channels) : image(testsupport::Pattern(width, height, channels)) {}
    CImg image;
};

// The renderer as the start flow leaves it (host views, start values; Acutix: the whole image
// converted), and the dialog's state, window and wrapped procedure.
template <class Plugin>
using TestModel = DialogModel<typename Plugin::Params, typename Plugin::Settings>;

template <class Plugin, class RunType>
struct GenericDialogHarness {
    using Run = RunType;
    // startValues: the dialog's start values as the start flow hands them over.
    GenericDialogHarness(const CImg& host, std::unique_ptr<Run> ownRun,
                         const std::function<void(TestModel<Plugin>&)>& startValues)
        : run(*ownRun), preview(std::move(ownRun)), client(state)
    {
        preview.m_HostImage.View(host, 0, 0);
        preview.m_HostLayout = {host.m_iChannels >= 3 ? 3 : 1, host.m_iChannels == 4};
        startValues(model);
        if constexpr (Plugin::kConvertsWholeImage)
            preview.ConvertHostImage();
        state.m_pPreview = &preview;
        state.m_pModel = &model;
    }
    ~GenericDialogHarness() { client.Detach(); }

    void Open()
    {
        client.Attach(window);
        Deliver(DialogMessage::Create());
    }
    // One message, then the ones it posted, as the modal loop delivers them; none once ended.
    bool Deliver(const DialogMessage& message)
    {
        const bool handled = client.Handle(message);
        while (!window.ended) {
            const auto posted = window.TakePosted();
            if (!posted)
                break;
            client.Handle(*posted);
        }
        return handled;
    }
    void Command(int32_t id, int32_t code) { Deliver(DialogMessage::Command(id, code)); }
    void Click(int32_t id) { Command(id, kCodeClicked); }
    // The user types into an edit; the edit raises its own change notification.
    void Type(int32_t id, const std::string& text) { window.SetText(id, text); }
    void Focus(int32_t id) { Command(id, kCodeSetFocus); }
    void Mouse(MessageType type, int32_t x, int32_t y) { Deliver(DialogMessage::Mouse(type, x, y)); }
    // A wheel notch with the pointer at a dialog client position.
    bool Wheel(int32_t delta, int32_t clientX = 0, int32_t clientY = 0)
    {
        return Deliver(
            DialogMessage::Wheel(delta, clientX + FakeWindow::kScreenOffset, clientY + FakeWindow::kScreenOffset));
    }
    // Timer ticks until the preview has collected its run.
    void WaitForPreview()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            Deliver(DialogMessage::Timer(kTimerId));
            if (!preview.IsRendering())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        FAIL() << "the preview run did not end";
    }

    Run& run; // the renderer's, for a look inside
    PreviewRenderer<Plugin> preview;
    TestModel<Plugin> model;
    DialogState<Plugin> state;
    FakeWindow window;
    FilterDialogClient<Plugin> client;
};

// A toolkit that runs a script inside its modal loop.
class ScriptedToolkit : public DialogToolkit {
public:
    std::function<void(FakeWindow&, ModalClient&)> script;
    std::vector<std::pair<std::string, std::string>> boxes;

    void RunModal(ModalClient& client) override
    {
        FakeWindow window;
        client.Attach(window);
        client.Handle(DialogMessage::Create());
        script(window, client);
        client.Detach();
    }
    void ShowMessageBox(const std::string& text, const std::string& caption) override
    {
        boxes.push_back({text, caption});
    }
};
