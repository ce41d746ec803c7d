// The dialog window as the dialog procedure sees it. A toolkit layer implements the protected
// operations over its widgets; everything here is called on the dialog's thread except PostTimer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/DialogMessage.h"

using CursorHandle = const void*;

struct ScreenRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0; // right and bottom are the last pixel's + 1
};

enum class Key { LeftAlt, Shift };

// Receives the window's messages; the toolkit calls it for every message, and SetText calls it for
// the change notification of an edit.
class DialogClient {
public:
    virtual ~DialogClient() = default;
    virtual bool Handle(const DialogMessage& message) = 0;
};

class DialogWindow {
public:
    virtual ~DialogWindow() = default;

    // Sets a control's text. On an edit named by SetEdits it then raises that edit's change
    // notification (code 0x300) synchronously, on every set, as a Windows edit does: the procedure
    // relies on "filling an edit raises its change notification". A toolkit must not raise it a
    // second time for a text set this way (block its own signal).
    void SetText(int32_t id, std::string_view text)
    {
        WriteText(id, text);
        if (m_pClient && IsEdit(id))
            m_pClient->Handle(DialogMessage::Command(id, kCodeChange));
    }
    void SetClient(DialogClient* client) { m_pClient = client; }
    void SetEdits(std::span<const int32_t> ids) { m_EditIds.assign(ids.begin(), ids.end()); }

    virtual std::string GetText(int32_t id) = 0;
    virtual void SetCheck(int32_t id, bool checked) = 0;
    virtual void AddItem(int32_t id, const std::string& text) = 0;
    virtual void SetSelection(int32_t id, int32_t index) = 0;
    virtual int32_t GetSelection(int32_t id) = 0;
    virtual void Enable(int32_t id, bool enabled) = 0;
    virtual void Show(int32_t id, bool visible) = 0;
    virtual void SetFocus(int32_t id) = 0;
    virtual void SetProgressRange(int32_t id, int32_t low, int32_t high) = 0;
    virtual void SetProgressPosition(int32_t id, int32_t position) = 0;
    virtual void RepaintPreview() = 0;
    virtual void CaptureMouse() = 0;
    virtual void ReleaseMouse() = 0;
    virtual CursorHandle LoadHandCursor() = 0;
    // Shows a cursor and returns the one it replaced.
    virtual CursorHandle SetCursor(CursorHandle cursor) = 0;
    virtual void StartTimer(int32_t id, int32_t milliseconds) = 0;
    virtual void EndDialog(int32_t result) = 0;
    virtual void ShowMessageBox(const std::string& text, const std::string& caption) = 0;
    // Plain text on the clipboard; false when the clipboard could not be had.
    virtual bool SetClipboardText(const std::string& text) = 0;
    // Queues a command to the window itself; delivered after the current message.
    virtual void PostCommand(int32_t id, int32_t code) = 0;
    // Queues a timer message; callable from any thread.
    virtual void PostTimer(int32_t id) = 0;
    virtual void AppendSystemMenuSeparator() = 0;
    virtual void AppendSystemMenuItem(int32_t command, const std::string& text) = 0;
    virtual bool IsKeyDown(Key key) = 0;
    // The preview area's rectangle in dialog client and in screen coordinates.
    virtual ScreenRect PreviewClientRect() = 0;
    virtual ScreenRect PreviewScreenRect() = 0;

protected:
    virtual void WriteText(int32_t id, std::string_view text) = 0;

private:
    bool IsEdit(int32_t id) const
    {
        for (int32_t edit : m_EditIds)
            if (edit == id)
                return true;
        return false;
    }

    DialogClient* m_pClient = nullptr;
    std::vector<int32_t> m_EditIds;
};
