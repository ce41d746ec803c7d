#include "ui/win32/Win32DialogWindow.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/Exception.h"
#include "common/Helpers.h"
#include "common/SystemErrorText.h"
#include "ui/ControlIds.h"

namespace {

// A command the procedure posted to itself (PostCommand): told apart from the controls' own, so
// that it can be dropped while one of the procedure's message boxes is up, as ticks are.
constexpr UINT kPostedCommand = WM_APP + 1;

constexpr const char* kWindowProperty = "Win32DialogWindow";

Win32DialogWindow* WindowOf(HWND window) { return static_cast<Win32DialogWindow*>(GetPropA(window, kWindowProperty)); }

RECT ToRect(const PaintRect& r) { return {r.left, r.top, r.right, r.bottom}; }

bool Empty(const PaintRect& r) { return r.right <= r.left || r.bottom <= r.top; }

} // namespace

Win32DialogWindow::Win32DialogWindow(ModalClient& client, HMODULE module, const char* templateName)
    : m_Client(client), m_hModule(module), m_sTemplate(templateName)
{
}

Win32DialogWindow::~Win32DialogWindow()
{
    if (m_hWnd && m_bModeless)
        DestroyWindow(m_hWnd);
}

void Win32DialogWindow::RunModal(HWND owner)
{
    const INT_PTR result = DialogBoxParamA(m_hModule, m_sTemplate.c_str(), owner, &Win32DialogWindow::DialogProcedure,
                                           reinterpret_cast<LPARAM>(this));
    const int error = LastSystemError();
    m_hWnd = nullptr;
    if (m_Error)
        std::rethrow_exception(m_Error);
    if (result == -1)
        throw Exception(StringPrintf("DialogBox: %s", SystemErrorText(error).c_str()));
}

void Win32DialogWindow::CreateModeless(HWND owner)
{
    m_bModeless = true;
    const HWND window = CreateDialogParamA(m_hModule, m_sTemplate.c_str(), owner, &Win32DialogWindow::DialogProcedure,
                                           reinterpret_cast<LPARAM>(this));
    if (!window)
        throw Exception(StringPrintf("CreateDialog: %s", SystemErrorText(LastSystemError()).c_str()));
    if (m_Error)
        std::rethrow_exception(m_Error);
    if (!m_bEnded)
        ShowWindow(window, SW_SHOW);
}

INT_PTR CALLBACK Win32DialogWindow::DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Win32DialogWindow* self = WindowOf(window);
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Win32DialogWindow*>(lParam);
        SetPropA(window, kWindowProperty, self);
        self->m_hWnd = window;
    }
    if (!self)
        return FALSE;
    if (message == WM_NCDESTROY)
        RemovePropA(window, kWindowProperty);
    // Nothing may unwind through the system's dialog code: what this code throws ends the dialog
    // and is thrown again once the system has returned.
    try {
        return self->Message(message, wParam, lParam);
    } catch (...) {
        if (!self->m_Error)
            self->m_Error = std::current_exception();
        if (!self->m_bEnded)
            self->EndDialog(0);
        return TRUE;
    }
}

INT_PTR Win32DialogWindow::Message(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        Initialize(m_hWnd);
        return FALSE; // the procedure has set the focus
    case WM_COMMAND: {
        const int32_t id = LOWORD(wParam), code = HIWORD(wParam);
        if (m_iWriting > 0 && code == kCodeChange)
            return TRUE; // raised by SetText already
        return Deliver(DialogMessage::Command(id, code));
    }
    case kPostedCommand:
        if (m_iMessageBoxes > 0)
            return TRUE;
        return Deliver(DialogMessage::Command(LOWORD(wParam), HIWORD(wParam)));
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_KEYMENU) {
            if (Deliver(DialogMessage::KeyboardMenu(static_cast<int32_t>(lParam)))) {
                SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, 0);
                return TRUE;
            }
            return FALSE;
        }
        if (wParam >= 0xF000)
            return FALSE; // the system's own commands (close, move, ...)
        return Deliver(DialogMessage::SystemCommand(static_cast<int32_t>(wParam)));
    case WM_TIMER:
        if (m_iMessageBoxes > 0)
            return TRUE; // the next tick polls again
        return Deliver(DialogMessage::Timer(static_cast<int32_t>(wParam)));
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return Deliver(DialogMessage::Mouse(MessageType::LeftDown, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    case WM_LBUTTONUP:
        return Deliver(DialogMessage::Mouse(MessageType::LeftUp, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        return Deliver(DialogMessage::Mouse(MessageType::RightDown, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    case WM_RBUTTONUP:
        return Deliver(DialogMessage::Mouse(MessageType::RightUp, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    case WM_MOUSEMOVE:
        return Deliver(DialogMessage::Mouse(MessageType::MouseMove, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    case WM_CAPTURECHANGED:
        // Another window took the mouse in the middle of a pan or a compare (a box came up, say):
        // the gesture ends as if its button had been released, instead of following the pointer on.
        if (m_iReleasing == 0 && reinterpret_cast<HWND>(lParam) != m_hWnd) {
            Deliver(DialogMessage::Mouse(MessageType::LeftUp, 0, 0));
            Deliver(DialogMessage::Mouse(MessageType::RightUp, 0, 0));
        }
        return FALSE;
    case WM_MOUSEWHEEL:
        return Deliver(
            DialogMessage::Wheel(GET_WHEEL_DELTA_WPARAM(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    default:
        return FALSE;
    }
}

bool Win32DialogWindow::Deliver(const DialogMessage& message)
{
    if (m_bEnded)
        return false;
    return m_Client.Handle(message);
}

void Win32DialogWindow::Initialize(HWND window)
{
    m_hPreview = GetDlgItem(window, control::kPreview);
    if (!m_hPreview)
        throw Exception(StringPrintf("The dialog %s has no preview area", m_sTemplate.c_str()));
    SetPropA(m_hPreview, kWindowProperty, this);
    m_pPreviewProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(m_hPreview, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32DialogWindow::PreviewProcedure)));
    FitPreview();
    SubclassControls();
    AddTooltips();
    m_Client.Attach(*this);
    m_Client.Handle(DialogMessage::Create());
}

// Dialog units follow the font, and the preview must be kPreviewClientSize pixels whatever it is:
// the preview takes that size, and when that makes it larger the controls right of it or below it,
// and the dialog, move and grow with it. A smaller preview leaves them where they are (a margin
// more), so that nothing ever moves onto another control.
void Win32DialogWindow::FitPreview()
{
    RECT preview{};
    GetWindowRect(m_hPreview, &preview);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&preview), 2);
    const int dx = std::max(0, kPreviewClientSize - static_cast<int>(preview.right - preview.left)),
              dy = std::max(0, kPreviewClientSize - static_cast<int>(preview.bottom - preview.top));
    SetWindowPos(m_hPreview, nullptr, 0, 0, kPreviewClientSize, kPreviewClientSize,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (dx == 0 && dy == 0)
        return;
    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (child == m_hPreview)
            continue;
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        const int moveX = r.left >= preview.right ? dx : 0, moveY = r.top >= preview.bottom ? dy : 0;
        if (moveX != 0 || moveY != 0)
            SetWindowPos(child, nullptr, r.left + moveX, r.top + moveY, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT frame{};
    GetWindowRect(m_hWnd, &frame);
    SetWindowPos(m_hWnd, nullptr, 0, 0, frame.right - frame.left + dx, frame.bottom - frame.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The keys and the wheel a user gives a control that are the dialog's: the keyboard-menu command
// of Alt with a key (Alt+Enter saves), which a control's default handling keeps to itself, and the
// wheel over a parameter edit, which steps the focused edit instead of scrolling the text.
void Win32DialogWindow::SubclassControls()
{
    std::vector<int32_t> edits;
    for (const ControlInfo& c : m_Client.Controls())
        if (c.kind == ControlKind::Edit)
            edits.push_back(c.id);
    struct Walk {
        Win32DialogWindow* self;
        const std::vector<int32_t>* edits;
    } walk{this, &edits};
    EnumChildWindows(
        m_hWnd,
        [](HWND child, LPARAM data) -> BOOL {
            const Walk& w = *reinterpret_cast<const Walk*>(data);
            if (child == w.self->m_hPreview)
                return TRUE;
            bool edit = false;
            if (GetParent(child) == w.self->m_hWnd)
                for (int32_t id : *w.edits)
                    edit = edit || GetDlgCtrlID(child) == id;
            SetWindowSubclass(child, &Win32DialogWindow::ControlProcedure, 1, edit ? 1 : 0);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
}

LRESULT CALLBACK Win32DialogWindow::ControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                     UINT_PTR id, DWORD_PTR forwardsWheel)
{
    switch (message) {
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_KEYMENU)
            return SendMessageA(GetAncestor(window, GA_ROOT), message, wParam, lParam);
        break;
    case WM_MOUSEWHEEL:
        if (forwardsWheel)
            return SendMessageA(GetParent(window), message, wParam, lParam);
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, &Win32DialogWindow::ControlProcedure, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// What hovering a control shows (the gestures it offers), from the client's control list.
void Win32DialogWindow::AddTooltips()
{
    const HWND tips = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr,
                                      m_hModule, nullptr);
    if (!tips)
        return; // hovering shows nothing; the gestures work as well
    SendMessageA(tips, TTM_SETMAXTIPWIDTH, 0, 420);
    SendMessageA(tips, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    for (const ControlInfo& c : m_Client.Controls()) {
        const HWND control = Control(c.id);
        if (c.tooltip.empty() || !control)
            continue;
        std::vector<char> text(c.tooltip.begin(), c.tooltip.end());
        text.push_back(0);
        TOOLINFOA tool{};
        tool.cbSize = TTTOOLINFOA_V2_SIZE; // understood by every version of the tooltip control
        tool.hwnd = m_hWnd;
        tool.lpszText = text.data();
        if (c.id == control::kPreview) {
            // The preview lets the mouse through to the dialog: its tool is its rectangle there.
            tool.uFlags = TTF_SUBCLASS;
            tool.uId = static_cast<UINT_PTR>(c.id);
            const ScreenRect r = PreviewClientRect();
            tool.rect = {r.left, r.top, r.right, r.bottom};
        } else {
            tool.uFlags = TTF_SUBCLASS | TTF_IDISHWND;
            tool.uId = reinterpret_cast<UINT_PTR>(control);
        }
        SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

LRESULT CALLBACK Win32DialogWindow::PreviewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Win32DialogWindow* self = WindowOf(window);
    if (!self)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // the paint covers every pixel
    case WM_PAINT:
        try {
            self->PaintPreviewArea();
        } catch (...) {
            if (!self->m_Error)
                self->m_Error = std::current_exception();
            if (!self->m_bEnded)
                self->EndDialog(0);
        }
        return 0;
    case WM_NCDESTROY: {
        const WNDPROC original = self->m_pPreviewProcedure;
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        RemovePropA(window, kWindowProperty);
        return CallWindowProcA(original, window, message, wParam, lParam);
    }
    default:
        return CallWindowProcA(self->m_pPreviewProcedure, window, message, wParam, lParam);
    }
}

void Win32DialogWindow::PaintPreviewArea()
{
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(m_hPreview, &paint);
    const PaintList list = m_Client.PaintPreview();
    const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (!Empty(list.frame)) {
        const RECT frame = ToRect(list.frame);
        FrameRect(dc, &frame, black);
    }
    if (list.blit && list.blit->pImage && !list.blit->pImage->Empty()) {
        const PaintBlit& b = *list.blit;
        const CImg& image = *b.pImage;
        // The bitmap starts at the first source row, so its rows run from the top whatever the
        // system makes of a source rectangle in a top-down bitmap; its width is the row stride.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = image.m_iStride / 4;
        info.bmiHeader.biHeight = -b.sh;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, b.dx, b.dy, b.dw, b.dh, b.sx, 0, b.sw, b.sh, image.Row(b.sy), &info, DIB_RGB_COLORS, SRCCOPY);
    }
    for (const PaintRect& r : list.blackFills) {
        const RECT fill = ToRect(r);
        if (!Empty(r))
            FillRect(dc, &fill, black);
    }
    EndPaint(m_hPreview, &paint);
}

std::string Win32DialogWindow::GetText(int32_t id)
{
    const HWND control = Control(id);
    if (!control)
        return {};
    std::string text(static_cast<size_t>(GetWindowTextLengthA(control)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Win32DialogWindow::WriteText(int32_t id, std::string_view text)
{
    const std::string copy(text);
    ++m_iWriting;
    SetDlgItemTextA(m_hWnd, id, copy.c_str());
    --m_iWriting;
}

void Win32DialogWindow::SetCheck(int32_t id, bool checked)
{
    CheckDlgButton(m_hWnd, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void Win32DialogWindow::AddItem(int32_t id, const std::string& text)
{
    SendDlgItemMessageA(m_hWnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Win32DialogWindow::SetSelection(int32_t id, int32_t index)
{
    SendDlgItemMessageA(m_hWnd, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int32_t Win32DialogWindow::GetSelection(int32_t id)
{
    return static_cast<int32_t>(SendDlgItemMessageA(m_hWnd, id, CB_GETCURSEL, 0, 0));
}

void Win32DialogWindow::Enable(int32_t id, bool enabled)
{
    if (const HWND control = Control(id))
        EnableWindow(control, enabled);
}

void Win32DialogWindow::Show(int32_t id, bool visible)
{
    if (const HWND control = Control(id))
        ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
}

void Win32DialogWindow::SetFocus(int32_t id)
{
    if (const HWND control = Control(id))
        ::SetFocus(control);
}

void Win32DialogWindow::SetProgressRange(int32_t id, int32_t low, int32_t high)
{
    SendDlgItemMessageA(m_hWnd, id, PBM_SETRANGE32, static_cast<WPARAM>(low), high);
}

void Win32DialogWindow::SetProgressPosition(int32_t id, int32_t position)
{
    SendDlgItemMessageA(m_hWnd, id, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32DialogWindow::RepaintPreview() { InvalidateRect(m_hPreview, nullptr, FALSE); }

void Win32DialogWindow::CaptureMouse() { SetCapture(m_hWnd); }

void Win32DialogWindow::ReleaseMouse()
{
    if (GetCapture() != m_hWnd)
        return;
    ++m_iReleasing;
    ReleaseCapture();
    --m_iReleasing;
}

CursorHandle Win32DialogWindow::LoadHandCursor() { return LoadCursorA(nullptr, MAKEINTRESOURCEA(32649)); } // IDC_HAND

CursorHandle Win32DialogWindow::SetCursor(CursorHandle cursor)
{
    return ::SetCursor(static_cast<HCURSOR>(const_cast<void*>(cursor)));
}

void Win32DialogWindow::StartTimer(int32_t id, int32_t milliseconds)
{
    SetTimer(m_hWnd, static_cast<UINT_PTR>(id), static_cast<UINT>(milliseconds), nullptr);
    m_Timers.insert(static_cast<UINT_PTR>(id));
}

void Win32DialogWindow::EndDialog(int32_t result)
{
    m_bEnded = true;
    m_iResult = result;
    for (UINT_PTR id : m_Timers)
        KillTimer(m_hWnd, id);
    m_Timers.clear();
    ReleaseMouse();
    ::EndDialog(m_hWnd, result);
}

void Win32DialogWindow::ShowMessageBox(const std::string& text, const std::string& caption)
{
    ++m_iMessageBoxes;
    MessageBoxA(m_hWnd, text.c_str(), caption.c_str(), MB_OK);
    --m_iMessageBoxes;
}

bool Win32DialogWindow::SetClipboardText(const std::string& text)
{
    if (!OpenClipboard(m_hWnd))
        return false;
    EmptyClipboard();
    bool handed = false;
    if (const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
        if (void* bytes = GlobalLock(block)) {
            std::memcpy(bytes, text.c_str(), text.size() + 1);
            GlobalUnlock(block);
            handed = SetClipboardData(CF_TEXT, block) != nullptr;
        }
        if (!handed)
            GlobalFree(block); // the clipboard stays empty
    }
    CloseClipboard();
    return handed;
}

void Win32DialogWindow::PostCommand(int32_t id, int32_t code)
{
    PostMessageA(m_hWnd, kPostedCommand, MAKEWPARAM(id, code), 0);
}

void Win32DialogWindow::PostTimer(int32_t id)
{
    // Any thread. The finished signal's target is cleared before the window goes.
    PostMessageA(m_hWnd, WM_TIMER, static_cast<WPARAM>(id), 0);
}

void Win32DialogWindow::AppendSystemMenuSeparator()
{
    if (const HMENU menu = GetSystemMenu(m_hWnd, FALSE))
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
}

void Win32DialogWindow::AppendSystemMenuItem(int32_t command, const std::string& text)
{
    if (const HMENU menu = GetSystemMenu(m_hWnd, FALSE))
        AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(command), text.c_str());
}

// The state as of the message being handled; only the left Alt key counts.
bool Win32DialogWindow::IsKeyDown(Key key)
{
    return (GetKeyState(key == Key::LeftAlt ? VK_LMENU : VK_SHIFT) & 0x8000) != 0;
}

ScreenRect Win32DialogWindow::PreviewClientRect()
{
    RECT r{};
    GetWindowRect(m_hPreview, &r);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right, r.bottom};
}

ScreenRect Win32DialogWindow::PreviewScreenRect()
{
    RECT r{};
    GetWindowRect(m_hPreview, &r);
    return {r.left, r.top, r.right, r.bottom};
}
