// The filter dialog's window in Win32: a dialog made from the plug-in's DIALOGEX template, whose
// messages become the procedure's. The preview area is the template's static control 5, resized
// to exactly kPreviewClientSize pixels and painted from the procedure's PaintList with
// StretchDIBits; mouse messages over it reach the dialog itself, in its client coordinates.
#pragma once

#include <windows.h>

#include <exception>
#include <set>
#include <string>

#include "ui/DialogWindow.h"
#include "ui/ShowFilterDialog.h"

class Win32DialogWindow : public DialogWindow {
public:
    // The template is the dialog resource `templateName` of `module`.
    Win32DialogWindow(ModalClient& client, HMODULE module, const char* templateName);
    ~Win32DialogWindow() override;
    Win32DialogWindow(const Win32DialogWindow&) = delete;
    Win32DialogWindow& operator=(const Win32DialogWindow&) = delete;

    // Runs the dialog modally, owned by `owner`: attaches the client and delivers Create when the
    // window exists, then every message until EndDialog. Throws when the dialog cannot be made,
    // and what the window's own code threw (it may not unwind through the system's code).
    void RunModal(HWND owner);
    // The same dialog shown without a modal loop of its own: the caller pumps its messages
    // (IsDialogMessage) until Ended. The window goes with this object.
    void CreateModeless(HWND owner);

    HWND Window() const { return m_hWnd; }
    bool Ended() const { return m_bEnded; }
    int32_t Result() const { return m_iResult; }

    // DialogWindow
    std::string GetText(int32_t id) override;
    void SetCheck(int32_t id, bool checked) override;
    void AddItem(int32_t id, const std::string& text) override;
    void SetSelection(int32_t id, int32_t index) override;
    int32_t GetSelection(int32_t id) override;
    void Enable(int32_t id, bool enabled) override;
    void Show(int32_t id, bool visible) override;
    void SetFocus(int32_t id) override;
    void SetProgressRange(int32_t id, int32_t low, int32_t high) override;
    void SetProgressPosition(int32_t id, int32_t position) override;
    void RepaintPreview() override;
    void CaptureMouse() override;
    void ReleaseMouse() override;
    CursorHandle LoadHandCursor() override;
    CursorHandle SetCursor(CursorHandle cursor) override;
    void StartTimer(int32_t id, int32_t milliseconds) override;
    void EndDialog(int32_t result) override;
    void ShowMessageBox(const std::string& text, const std::string& caption) override;
    bool SetClipboardText(const std::string& text) override;
    void PostCommand(int32_t id, int32_t code) override;
    void PostTimer(int32_t id) override;
    void AppendSystemMenuSeparator() override;
    void AppendSystemMenuItem(int32_t command, const std::string& text) override;
    bool IsKeyDown(Key key) override;
    ScreenRect PreviewClientRect() override;
    ScreenRect PreviewScreenRect() override;

protected:
    void WriteText(int32_t id, std::string_view text) override;

private:
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PreviewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                             DWORD_PTR forwardsWheel);
    void SubclassControls();
    INT_PTR Message(UINT message, WPARAM wParam, LPARAM lParam);
    void Initialize(HWND window);
    void FitPreview();
    void AddTooltips();
    void PaintPreviewArea();
    bool Deliver(const DialogMessage& message);
    HWND Control(int32_t id) const { return GetDlgItem(m_hWnd, id); }

    ModalClient& m_Client;
    HMODULE m_hModule;
    std::string m_sTemplate;
    HWND m_hWnd = nullptr;
    HWND m_hPreview = nullptr;
    WNDPROC m_pPreviewProcedure = nullptr; // the static control's own
    std::set<UINT_PTR> m_Timers;
    bool m_bModeless = false;
    bool m_bEnded = false;
    int32_t m_iResult = 0;
    int m_iWriting = 0;      // inside WriteText: the edit's own change notification is not passed on
    int m_iReleasing = 0;    // inside ReleaseMouse: the capture's end is the procedure's own
    int m_iMessageBoxes = 0; // boxes of the procedure up: ticks and posted commands are dropped
    std::exception_ptr m_Error;
};
