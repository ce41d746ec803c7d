// The Win32 filter dialogs through real window messages (Wine on Xvfb): each template resource
// against the template table the other toolkits build from, the dialog as created, typing, the
// wheel, pan and compare gestures on the preview with what it paints, left Alt, the ways the modal
// dialog ends, the clipboard and About, and message boxes while the preview works.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DialogResource.h"
#include "Win32DialogFixture.h"
#include "common/MessageBox.h"
#include "common/ProcessorCount.h"
#include "support/TestImages.h"
#include "ui/PreviewFilterDialog.h"
#include "ui/win32/Win32MessageBoxes.h"

namespace {

// ---- The templates ----

// The resource compiler writes the predefined classes as ordinals.
std::string ClassOf(const ResourceControl& c)
{
    const std::pair<const char*, const char*> ordinals[] = {
        {"#128", "button"}, {"#129", "edit"}, {"#130", "static"}, {"#133", "combobox"}};
    for (const auto& [ordinal, name] : ordinals)
        if (c.className == ordinal)
            return name;
    std::string name = c.className;
    for (char& ch : name)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name;
}

template <class Plugin>
void ExpectResourceMatchesTemplate()
{
    const ResourceDialog d = ReadDialogResource(TemplateName<Plugin>());
    EXPECT_EQ(d.caption, Plugin::kName);
    EXPECT_EQ(d.font, "MS Shell Dlg");
    EXPECT_EQ(d.pointSize, 8);
    // A modal pop-up with a caption and the system menu that carries About.
    const uint32_t bits[] = {static_cast<uint32_t>(WS_POPUP), WS_CAPTION, WS_SYSMENU, DS_MODALFRAME, DS_SHELLFONT};
    for (uint32_t bit : bits)
        EXPECT_EQ(d.style & bit, bit) << std::hex << bit;

    // The controls with ids, in tab order, each with the label static (id -1) just before it.
    std::vector<ResourceControl> controls;
    std::vector<std::string> labels;
    std::string label;
    for (const ResourceControl& c : d.controls) {
        if (c.id == -1 || c.id == 0xFFFF) {
            EXPECT_EQ(ClassOf(c), "static");
            label = c.text;
            continue;
        }
        controls.push_back(c);
        labels.push_back(label);
        label.clear();
    }
    const std::vector<ControlInfo> expected = DialogControls<Plugin>();
    ASSERT_EQ(controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ControlInfo& e = expected[i];
        const ResourceControl& c = controls[i];
        SCOPED_TRACE("control " + std::to_string(e.id));
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ((c.style & WS_VISIBLE) != 0, e.visible);
        EXPECT_EQ((c.style & WS_DISABLED) == 0, e.enabled);
        const bool labelled = e.kind == ControlKind::Edit || e.kind == ControlKind::DropDownList ||
                              e.kind == ControlKind::EditableCombo;
        EXPECT_EQ(labels[i], labelled ? e.label : "");
        switch (e.kind) {
        case ControlKind::Edit:
            EXPECT_EQ(ClassOf(c), "edit");
            EXPECT_NE(c.style & WS_TABSTOP, 0u);
            break;
        case ControlKind::DropDownList:
        case ControlKind::EditableCombo:
            EXPECT_EQ(ClassOf(c), "combobox");
            EXPECT_EQ(c.style & 3u,
                      static_cast<uint32_t>(e.kind == ControlKind::DropDownList ? CBS_DROPDOWNLIST : CBS_DROPDOWN));
            break;
        case ControlKind::CheckBox:
            EXPECT_EQ(ClassOf(c), "button");
            // Not an automatic one: the procedure sets the check from the value it flipped.
            EXPECT_EQ(c.style & 0xFu, static_cast<uint32_t>(BS_CHECKBOX));
            EXPECT_EQ(c.text, e.label);
            break;
        case ControlKind::Button:
        case ControlKind::DefaultButton:
            EXPECT_EQ(ClassOf(c), "button");
            EXPECT_EQ(c.style & 0xFu,
                      static_cast<uint32_t>(e.kind == ControlKind::DefaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON));
            EXPECT_EQ(c.text, e.label);
            break;
        case ControlKind::ProgressBar:
            EXPECT_EQ(ClassOf(c), "msctls_progress32");
            EXPECT_NE(c.style & PBS_SMOOTH, 0u);
            break;
        case ControlKind::Preview:
            EXPECT_EQ(ClassOf(c), "static");
            EXPECT_EQ(c.style & SS_NOTIFY, 0u); // the mouse goes through to the dialog
            break;
        case ControlKind::Label:
            EXPECT_EQ(ClassOf(c), "static");
            EXPECT_EQ(c.text, e.label);
            break;
        }
    }
}

TEST(FilterDialogResource, EachTemplateMatchesItsTable)
{
    {
        SCOPED_TRACE("Calmora");
        ExpectResourceMatchesTemplate<CalmoraDialog>();
    }
    {
        SCOPED_TRACE("Acutix");
        ExpectResourceMatchesTemplate<AcutixDialog>();
    }
}

// ---- The dialog as created ----

std::string ComboItem(HWND combo, int index)
{
    char text[64] = {};
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
}

template <class Plugin>
void ExpectCreatedDialog()
{
    const CImg host = testsupport::Pattern(64, 48, 3);
    Win32DialogFixture<Plugin> f(host);
    ASSERT_NE(f.dialog, nullptr);
    // The preview is kPreviewClientSize pixels whatever the font made of the template, and the
    // visible controls lie inside the dialog, none over another.
    const RECT preview = f.PreviewRect();
    EXPECT_EQ(preview.right - preview.left, kPreviewClientSize);
    EXPECT_EQ(preview.bottom - preview.top, kPreviewClientSize);
    RECT client{};
    GetClientRect(f.dialog, &client);
    std::vector<std::pair<int, RECT>> shown;
    for (HWND child = GetWindow(f.dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE))
            continue;
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, f.dialog, reinterpret_cast<POINT*>(&r), 2);
        const int id = GetDlgCtrlID(child);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom) << id;
        for (const auto& [other, o] : shown) {
            RECT overlap{};
            EXPECT_FALSE(IntersectRect(&overlap, &r, &o)) << "controls " << id << " and " << other;
        }
        shown.push_back({id, r});
    }
    // The start values, the lists and the zoom factor.
    for (int32_t id : Plugin::FillOrder()) {
        const auto* row = FindEditField(Plugin::EditFields(), id);
        EXPECT_NEAR(std::atof(f.Text(id).c_str()), row->field.Get(f.model.m_Params), 1e-3) << id;
    }
    const HWND display = f.Control(control::kDisplayMode);
    ASSERT_EQ(SendMessageA(display, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(ComboItem(display, 2), "Side by side");
    EXPECT_EQ(SendMessageA(display, CB_GETCURSEL, 0, 0), f.model.m_Settings.display);
    if constexpr (kIsCalmora<Plugin>) {
        const HWND threads = f.Control(control::kThreads);
        EXPECT_EQ(SendMessageA(threads, CB_GETCOUNT, 0, 0), 2 + ProcessorCount());
        EXPECT_EQ(ComboItem(threads, 0), "Auto-1");
        EXPECT_EQ(ComboItem(threads, 2), "1");
    }
    EXPECT_EQ(f.Text(control::kZoomFactor), "Zoom 100 %");
    // The first edit took the focus as the dialog came up (so the wheel steps it at once), and
    // About ends the system menu.
    EXPECT_EQ(f.counting.firstFocus, Plugin::FillOrder().front());
    const HMENU menu = GetSystemMenu(f.dialog, FALSE);
    const int items = GetMenuItemCount(menu);
    ASSERT_GE(items, 2);
    char about[32] = {};
    GetMenuStringA(menu, static_cast<UINT>(items - 1), about, sizeof about, MF_BYPOSITION);
    EXPECT_STREQ(about, "&About");
    EXPECT_EQ(GetMenuItemID(menu, items - 1), static_cast<UINT>(kAboutCommand));
    EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(items - 2), MF_BYPOSITION) & MF_SEPARATOR,
              static_cast<UINT>(MF_SEPARATOR));
    // What hovering shows: each tooltip of the table, the preview's on its rectangle of the dialog.
    struct Find {
        HWND owner, tips;
    } find{f.dialog, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto& w = *reinterpret_cast<Find*>(data);
            char name[64] = {};
            GetClassNameA(window, name, sizeof name);
            if (lstrcmpiA(name, TOOLTIPS_CLASSA) == 0 && GetWindow(window, GW_OWNER) == w.owner)
                w.tips = window;
            return w.tips == nullptr;
        },
        reinterpret_cast<LPARAM>(&find));
    ASSERT_NE(find.tips, nullptr);
    for (const ControlInfo& c : DialogControls<Plugin>()) {
        if (c.tooltip.empty())
            continue;
        // The wide form: the narrow one gives at most 80 characters back.
        std::vector<wchar_t> text(1024);
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = f.dialog;
        tool.uId = c.id == control::kPreview ? static_cast<UINT_PTR>(c.id)
                                             : reinterpret_cast<UINT_PTR>(f.Control(c.id));
        tool.lpszText = text.data();
        SendMessageW(find.tips, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
        const std::string tip(text.data(), text.data() + wcslen(text.data())); // the texts are ASCII
        EXPECT_EQ(tip, c.tooltip) << "control " << c.id;
    }
    // The 50 ms timer ticks, and the run started at creation ends with the bar hidden.
    const int ticks = f.counting.timers;
    EXPECT_TRUE(f.WaitForPreview());
    f.Pump(200);
    EXPECT_GE(f.counting.timers - ticks, 2);
    EXPECT_FALSE(IsWindowVisible(f.Control(control::kProgress)));
}

TEST(FilterDialogWindow, OpensWithAnExactPreviewItsValuesListsFocusAndAbout)
{
    {
        SCOPED_TRACE("Calmora");
        ExpectCreatedDialog<CalmoraDialog>();
    }
    {
        SCOPED_TRACE("Acutix");
        ExpectCreatedDialog<AcutixDialog>();
    }
}

// ---- What the preview paints ----

// The preview area's pixels as the screen has them, and what its paint list says they are: the
// frame black, the blit's pixels those of the tile (zoom 1: one to one), each fill black.
template <class Plugin>
void ExpectPreviewShowsItsPaintList(Win32DialogFixture<Plugin>& f)
{
    const HWND area = f.Control(control::kPreview);
    RedrawWindow(area, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const HDC screen = GetDC(area);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(info.bmiHeader), kPreviewClientSize, -kPreviewClientSize, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, kPreviewClientSize, kPreviewClientSize, screen, 0, 0, SRCCOPY);
    GdiFlush();
    auto shown = [&](int x, int y) {
        return static_cast<const uint32_t*>(bits)[y * kPreviewClientSize + x] & 0xFFFFFF;
    };

    const PaintList list = f.client.PaintPreview();
    EXPECT_EQ(shown(list.frame.left, list.frame.top), 0u);
    EXPECT_EQ(shown(list.frame.right - 1, list.frame.bottom - 1), 0u);
    ASSERT_TRUE(list.blit.has_value());
    const PaintBlit& b = *list.blit;
    ASSERT_EQ(b.sw, b.dw);
    ASSERT_EQ(b.sh, b.dh);
    const int points[][2] = {{0, 0}, {b.sw - 1, 0}, {0, b.sh - 1}, {b.sw - 1, b.sh - 1}, {b.sw / 2, b.sh / 3}};
    for (const auto& [i, j] : points) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, b.pImage->Row(b.sy + j) + (b.sx + i) * 4, 3);
        EXPECT_EQ(shown(b.dx + i, b.dy + j), pixel) << "tile pixel " << b.sx + i << ", " << b.sy + j;
    }
    for (const PaintRect& r : list.blackFills)
        EXPECT_EQ(shown((r.left + r.right) / 2, (r.top + r.bottom) / 2), 0u);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(area, screen);
}

// ---- Input ----

TEST(FilterDialogInput, ATypedValueReachesThePreviewWhichPaintsItsResult)
{
    const CImg host = testsupport::Pattern(64, 48, 3);
    Win32DialogFixture<AcutixDialog> f(host);
    ASSERT_TRUE(f.WaitForPreview());
    f.Type(204, "3.5");
    EXPECT_FLOAT_EQ(f.model.m_Params.radius, 3.5f);
    ASSERT_TRUE(f.WaitForPreview());
    EXPECT_FLOAT_EQ(f.model.m_PreviewParams.radius, 3.5f);
    EXPECT_FLOAT_EQ(f.preview.m_ResultTile.m_Params.radius, 3.5f);
    EXPECT_EQ(f.Text(204), "3.5"); // the edit was not refilled under the user's cursor
    // The small image leaves black around it.
    const PaintList list = f.client.PaintPreview();
    EXPECT_FALSE(list.blackFills.empty());
    ExpectPreviewShowsItsPaintList(f);
}

TEST(FilterDialogInput, WheelStepsTheFocusedEditOrZoomsOverThePreviewWithLeftAlt)
{
    struct Case {
        const char* name;
        bool overPreview;
        int delta;
        int key; // held down, or 0
        float step;
        int32_t zoom;
    };
    const Case cases[] = {
        {"wheel forward over the edit", false, 120, 0, 0.1f, 0},
        {"wheel back over the preview steps the focused edit", true, -120, 0, -0.1f, 0},
        {"Shift + wheel steps ten times as far", false, 120, VK_SHIFT, 1.0f, 0},
        {"left Alt + wheel over the preview zooms in", true, 120, VK_LMENU, 0.0f, 1},
        {"left Alt + wheel outside the preview steps the edit", false, 120, VK_LMENU, 0.1f, 0},
        {"right Alt + wheel over the preview steps the edit", true, 120, VK_RMENU, 0.1f, 0},
    };
    const CImg host = testsupport::Pattern(300, 200, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Win32DialogFixture<AcutixDialog> f(host);
        const HWND radius = f.Control(204);
        f.FocusEdit(204);
        ASSERT_EQ(f.state.m_iFocusedEdit, 204);
        const float before = f.model.m_Params.radius;
        RECT over{};
        GetWindowRect(c.overPreview ? f.Control(control::kPreview) : radius, &over);
        if (c.key)
            SetKeyDown(c.key, true); // the dialog follows the key state from its next message on
        // The system sends the wheel to the focused window, which passes it to the dialog.
        const WPARAM keys = c.key == VK_SHIFT ? MK_SHIFT : 0;
        SendMessageA(radius, WM_MOUSEWHEEL, MAKEWPARAM(keys, c.delta),
                     MAKELPARAM((over.left + over.right) / 2, (over.top + over.bottom) / 2));
        if (c.key)
            SetKeyDown(c.key, false);
        EXPECT_NEAR(f.model.m_Params.radius, before + c.step, 1e-4);
        if (c.step != 0) {
            char shown[32];
            std::snprintf(shown, sizeof shown, "%.3g", f.model.m_Params.radius);
            EXPECT_EQ(f.Text(204), shown);
        }
        EXPECT_EQ(f.state.m_iZoom, c.zoom);
        EXPECT_EQ(f.Text(control::kZoomFactor), c.zoom == 1 ? "Zoom 110 %" : "Zoom 100 %");
        ASSERT_TRUE(f.WaitForPreview());
    }
}

TEST(FilterDialogInput, APanCapturesTheMouseWithTheHandCursorAndPaintsTheNewView)
{
    const CImg host = testsupport::Pattern(900, 700, 3);
    Win32DialogFixture<AcutixDialog> f(host);
    ASSERT_TRUE(f.WaitForPreview());
    const HCURSOR arrow = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
    SetCursor(arrow);
    f.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 200, 200);
    EXPECT_EQ(GetCapture(), f.dialog);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, MAKEINTRESOURCEA(32649))); // IDC_HAND
    f.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 195, 195);                           // within the threshold: nothing moves
    EXPECT_EQ(f.state.m_iViewX, 0);
    f.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 120, 150);
    EXPECT_EQ(f.state.m_iViewX, 80);
    EXPECT_EQ(f.state.m_iViewY, 50);
    {
        // While the button is held the preview shows the source: the whole image's tile from (80, 50) on.
        SCOPED_TRACE("dragging");
        const PaintList list = f.client.PaintPreview();
        ASSERT_TRUE(list.blit.has_value());
        EXPECT_EQ(list.blit->sx, 80);
        EXPECT_EQ(list.blit->sy, 50);
        ExpectPreviewShowsItsPaintList(f);
    }
    f.Mouse(WM_LBUTTONUP, 0, 120, 150);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetCursor(), arrow);
    ASSERT_TRUE(f.WaitForPreview());
    SCOPED_TRACE("finished");
    ExpectPreviewShowsItsPaintList(f);
}

TEST(FilterDialogInput, AGestureEndsWhenAnotherWindowTakesTheMouse)
{
    struct Case {
        const char* name;
        UINT press;
        WPARAM button;
    };
    const Case cases[] = {{"pan", WM_LBUTTONDOWN, MK_LBUTTON}, {"compare", WM_RBUTTONDOWN, MK_RBUTTON}};
    const CImg host = testsupport::Pattern(900, 700, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Win32DialogFixture<AcutixDialog> f(host);
        f.Type(204, "2");
        SendMessageA(f.Control(control::kCompare), BM_CLICK, 0, 0);
        f.Type(204, "5");
        f.Mouse(c.press, c.button, 200, 200);
        f.Mouse(WM_MOUSEMOVE, c.button, 120, 150);
        ASSERT_EQ(GetCapture(), f.dialog);
        // A window of this thread takes the mouse, as a box that comes up does.
        const HWND other = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        SetCapture(other);
        ReleaseCapture();
        DestroyWindow(other);
        EXPECT_FALSE(f.state.m_bDragging);
        EXPECT_FALSE(f.state.m_bComparing);
        EXPECT_EQ(f.Text(204), "5"); // the edited values again after a compare
        const int32_t viewX = f.state.m_iViewX;
        f.Mouse(WM_MOUSEMOVE, 0, 40, 40); // the pointer no longer moves the view
        EXPECT_EQ(f.state.m_iViewX, viewX);
        ASSERT_TRUE(f.WaitForPreview());
    }
}

TEST(FilterDialogInput, TheRightButtonShowsTheBaselineAndALeftClickAdoptsIt)
{
    const CImg host = testsupport::Pattern(64, 48, 3);
    Win32DialogFixture<AcutixDialog> f(host);
    f.Type(204, "2");
    SendMessageA(f.Control(control::kCompare), BM_CLICK, 0, 0);
    f.Type(204, "5");
    f.Mouse(WM_RBUTTONDOWN, MK_RBUTTON, 100, 100);
    EXPECT_EQ(GetCapture(), f.dialog);
    EXPECT_EQ(f.Text(204), "2");
    EXPECT_FLOAT_EQ(f.model.m_PreviewParams.radius, 2.0f);
    EXPECT_FLOAT_EQ(f.model.m_Params.radius, 5.0f); // the refill while comparing changed nothing
    f.Mouse(WM_RBUTTONUP, 0, 100, 100);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(f.Text(204), "5");
    EXPECT_FLOAT_EQ(f.model.m_PreviewParams.radius, 5.0f);

    f.Mouse(WM_RBUTTONDOWN, MK_RBUTTON, 100, 100);
    f.Mouse(WM_LBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 100, 100);
    f.Mouse(WM_RBUTTONUP, MK_LBUTTON, 100, 100);
    f.Mouse(WM_LBUTTONUP, 0, 100, 100);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FLOAT_EQ(f.model.m_Params.radius, 2.0f);
    EXPECT_FLOAT_EQ(f.model.m_CompareParams.radius, 5.0f);
    EXPECT_EQ(f.Text(204), "2");
    ASSERT_TRUE(f.WaitForPreview());
}

TEST(FilterDialogInput, LeftAltTurnsOkAndCancelIntoSaveAndReset)
{
    const CImg host = testsupport::Pattern(64, 48, 3);
    Win32DialogFixture<AcutixDialog> f(host);
    SetKeyDown(VK_RMENU, true);
    f.Pump(150);
    EXPECT_EQ(f.Text(control::kOk), "OK"); // the right Alt key does not count
    SetKeyDown(VK_RMENU, false);
    SetKeyDown(VK_LMENU, true);
    f.Pump(150);
    EXPECT_EQ(f.Text(control::kOk), "&Save");
    EXPECT_EQ(f.Text(control::kCancel), "&Reset");
    // Reset: the defaults in the edits, the dialog stays.
    f.Type(204, "7");
    SendMessageA(f.Control(control::kCancel), BM_CLICK, 0, 0);
    EXPECT_FALSE(f.window->Ended());
    EXPECT_FLOAT_EQ(f.model.m_Params.radius, AcutixDialog::DefaultParams().radius);
    EXPECT_FLOAT_EQ(static_cast<float>(std::atof(f.Text(204).c_str())), AcutixDialog::DefaultParams().radius);
    // Save: stored, not filtered.
    SendMessageA(f.Control(control::kOk), BM_CLICK, 0, 0);
    EXPECT_TRUE(f.window->Ended());
    EXPECT_EQ(f.window->Result(), kDialogStore);
    EXPECT_EQ(f.state.m_iOutcome, kDialogStore);
    SetKeyDown(VK_LMENU, false);
}

// ---- The modal dialog ----

// A dialog of this process other than `except`, found without sending it a message.
HWND FindOtherDialog(HWND except)
{
    for (HWND window = nullptr; (window = FindWindowExA(nullptr, window, "#32770", nullptr)) != nullptr;) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && window != except && IsWindowVisible(window))
            return window;
    }
    return nullptr;
}

HWND WaitForDialog(HWND except)
{
    HWND found = nullptr;
    for (int i = 0; i < 1000 && !found; ++i, Sleep(10))
        found = FindOtherDialog(except);
    return found;
}

std::string WindowText(HWND window)
{
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

using AcutixBlockType = PreviewFilterDialog<AcutixDialog>::Block;

// Runs the Acutix dialog modally through the toolkit; `act` runs on a "user" thread once the
// dialog is up, sending and posting messages as input would.
int RunModalAcutix(AcutixBlockType& block, const std::function<void(HWND)>& act)
{
    const CImg source = testsupport::Pattern(80, 60, 3);
    CImg mask;
    mask.Allocate(80, 60, 1, 1);
    for (int y = 0; y < 60; ++y)
        std::memset(mask.Row(y), 255, 80);
    FilterRecord record{};
    FilterDialogRequest<AcutixBlockType> request{record, source, mask, PlaneLayout{3, false}, "Acutix", block};
    Win32DialogToolkit toolkit(nullptr, "ACUTIX_DIALOG", GetModuleHandleA(nullptr));
    PreviewFilterDialog<AcutixDialog> dialog(toolkit);
    std::atomic<bool> acted{false};
    std::thread user([&] {
        const HWND window = WaitForDialog(nullptr);
        if (!window)
            return;
        act(window);

        acted = true;
    });
    const int outcome = dialog.Show(request);
    user.join();
    EXPECT_TRUE(acted);
    return outcome;
}

void TypeFromAnotherThread(HWND edit, const char* text)
{
    SendMessageA(edit, EM_SETSEL, 0, -1);
    for (const char* c = text; *c; ++c)
        SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(*c), 1);
}

TEST(FilterDialogModal, KeysButtonsAndTheCloseBoxEndWithTheirOutcomes)
{
    constexpr LPARAM kAltContext = LPARAM{1} << 29;
    struct Case {
        const char* name;
        std::function<void(HWND)> end;
        int outcome;
    };
    const Case cases[] = {
        {"Enter", [](HWND d) { PostMessageA(GetDlgItem(d, 204), WM_KEYDOWN, VK_RETURN, 1); }, kDialogFilter},
        {"OK clicked", [](HWND d) { PostMessageA(GetDlgItem(d, control::kOk), BM_CLICK, 0, 0); }, kDialogFilter},
        {"Alt+Enter", [](HWND d) { PostMessageA(GetDlgItem(d, 204), WM_SYSKEYDOWN, VK_RETURN, 1 | kAltContext); },
         kDialogStore},
        {"Escape", [](HWND d) { PostMessageA(GetDlgItem(d, 204), WM_KEYDOWN, VK_ESCAPE, 1); }, kDialogCancelled},
        {"the close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, kDialogCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AcutixBlockType block{};
        block.params = AcutixDialog::DefaultParams();
        const float start = block.params.radius;
        const int outcome = RunModalAcutix(block, [&](HWND dialog) {
            TypeFromAnotherThread(GetDlgItem(dialog, 204), "7");
            c.end(dialog);
        });
        EXPECT_EQ(outcome, c.outcome);
        // Cancel leaves the caller's values untouched; the others hand the typed one back.
        EXPECT_FLOAT_EQ(block.params.radius, c.outcome == kDialogCancelled ? start : 7.0f);
    }
}

// ---- Commands that reach the system ----

TEST(FilterDialogCommands, CopyPutsTheOptionStringOnTheClipboardAndAboutShowsTheAttribution)
{
    const CImg host = testsupport::Pattern(64, 48, 3);
    Win32DialogFixture<CalmoraDialog> f(host);
    f.Type(204, "42");
    SendMessageA(f.Control(control::kCopy), BM_CLICK, 0, 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    const HANDLE data = GetClipboardData(CF_TEXT);
    ASSERT_NE(data, nullptr);
    const std::string copied = static_cast<const char*>(GlobalLock(data));
    GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(copied, CalmoraDialog::OptionString(f.model.m_Params));
    EXPECT_NE(copied.find("42"), std::string::npos) << copied;

    // The system menu's About: a box owned by the dialog, closed here by its OK.
    std::string caption, text;
    std::thread user([&] {
        const HWND box = WaitForDialog(f.dialog);
        if (!box)
            return;
        caption = WindowText(box);
        text = WindowText(GetDlgItem(box, 0xFFFF));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    SendMessageA(f.dialog, WM_SYSCOMMAND, kAboutCommand, 0);
    user.join();
    EXPECT_EQ(caption, "Calmora");
    EXPECT_EQ(text, CalmoraDialog::kAttribution);
    EXPECT_FALSE(f.window->Ended());
    ASSERT_TRUE(f.WaitForPreview());
}

// ---- Message boxes while the preview works ----

// The sharpening run, with a question before a start and an error text to report once.
class ScriptedRun : public FilterRun<AcutixDialog::Params, AcutixDialog::Settings> {
public:
    void Start(const CImg& image, const CImg& mask, const AcutixDialog::Params& params,
               const AcutixDialog::Settings& settings) override
    {
        if (onStart)
            onStart();
        m_Inner.Start(image, mask, params, settings);
    }
    bool Poll(float& progress) override { return m_Inner.Poll(progress); }
    bool TakeError(std::string& text) override
    {
        if (!error.empty()) {
            m_Inner.TakeError(text);
            text = std::move(error);
            error.clear();
            return true;
        }
        return m_Inner.TakeError(text);
    }
    void Stop() override { m_Inner.Stop(); }
    void SetCallbacks(std::unique_ptr<FilterRunCallbacks> callbacks) override
    {
        m_Inner.SetCallbacks(std::move(callbacks));
    }

    std::function<void()> onStart;
    std::string error;

private:
    InProcessRun<acutix::SharpenKernel> m_Inner{acutix::GetProgress};
};

TEST(FilterDialogMessageBoxes, AQuestionDuringAPreviewUpdateAndTheDialogsOwnBoxNeitherDeadlockNorReEnter)
{
    const ScopedWin32MessageBoxes boxes;
    const CImg host = testsupport::Pattern(64, 48, 3);
    auto run = std::make_unique<ScriptedRun>();
    ScriptedRun& scripted = *run;
    Win32DialogFixture<AcutixDialog> f(host, std::move(run));
    ASSERT_TRUE(f.WaitForPreview());

    // A run that asks "Keep trying?" as it starts, on the dialog's thread, in the middle of the
    // procedure's work: the box has its own thread; the dialog waits and handles nothing meanwhile.
    const char kQuestion[] = "There was a problem processing the image.  Keep trying?";
    std::vector<MessageBoxAnswer> answers;
    int ticksWhileAsking = -1;
    scripted.onStart = [&] {
        std::thread user([&] {
            if (const HWND box = WaitForDialog(f.dialog))
                PostMessageA(box, WM_COMMAND, IDYES, 0);
        });
        const int before = f.counting.timers;
        answers.push_back(MessageBoxOnThread(kQuestion, "Acutix", MessageBoxType::YesNo));
        ticksWhileAsking = f.counting.timers - before;
        user.join();
    };
    f.Type(204, "2");
    scripted.onStart = nullptr;
    EXPECT_EQ(answers, std::vector<MessageBoxAnswer>{MessageBoxAnswer::Yes});
    EXPECT_EQ(ticksWhileAsking, 0);
    ASSERT_TRUE(f.WaitForPreview());
    EXPECT_FLOAT_EQ(f.preview.m_ResultTile.m_Params.radius, 2.0f);

    // A failed run's text: shown once by a tick in a box owned by the dialog, during which no tick
    // reaches the procedure.
    scripted.error = "the run failed";
    std::string shown;
    std::atomic<int> ticksWhileShown{-1};
    std::thread user([&] {
        const HWND box = WaitForDialog(f.dialog);
        if (!box)
            return;
        const int before = f.counting.timers;
        Sleep(300);
        ticksWhileShown = f.counting.timers - before;
        shown = WindowText(GetDlgItem(box, 0xFFFF));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    f.Type(204, "3");
    const DWORD start = GetTickCount();
    while (ticksWhileShown < 0 && GetTickCount() - start < 20000)
        f.Pump(20);
    user.join();
    EXPECT_EQ(shown, "the run failed");
    EXPECT_EQ(ticksWhileShown, 0);
    f.Pump(200);
    EXPECT_EQ(FindOtherDialog(f.dialog), nullptr); // once
    EXPECT_FALSE(f.window->Ended());
}

} // namespace
