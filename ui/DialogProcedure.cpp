#include "ui/DialogProcedure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "algorithm/Runner.h"
#include "common/Diagnostics.h"
#include "common/NumberText.h"
#include "ui/AcutixDialog.h"
#include "ui/CalmoraDialog.h"
#include "ui/ControlIds.h"
#include "ui/EditFieldInfo.h"
#include "ui/Records.h"

namespace {

constexpr int32_t kPanThreshold = 10;

bool Inside(const ScreenRect& r, int32_t x, int32_t y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

void AddItems(DialogWindow& window, int32_t id, const EnumerationInfo& enumeration)
{
    for (const char* name : enumeration.names)
        window.AddItem(id, name);
}

// The Threads box's text: "Auto" 0, "Auto-1" −1, else the leading number limited to the table's
// range, whose top is raised to the processor count so that a listed 48 stays 48.
int32_t ThreadsFromText(const std::string& text, int processors)
{
    if (text == "Auto")
        return 0;
    if (text == "Auto-1")
        return -1;
    const DialogInfo& limits = FindByControl(calmora::kPluginSettingsTable, control::kThreads)->dialog;
    const int64_t minimum = static_cast<int64_t>(limits.minimum);
    const int64_t maximum = std::max(static_cast<int64_t>(limits.maximum), static_cast<int64_t>(processors));
    return static_cast<int32_t>(std::clamp<int64_t>(ParseLeadingInteger(text, maximum + 1), minimum, maximum));
}

std::string ThreadsText(int32_t threads)
{
    if (threads == -1)
        return "Auto-1";
    if (threads == 0)
        return "Auto";
    return std::to_string(threads);
}

} // namespace

template <class Plugin>
DialogProcedure<Plugin>::DialogProcedure(DialogState<Plugin>& state, DialogWindow& window)
    : m_State(state), m_Window(window)
{
}

template <class Plugin>
DialogProcedure<Plugin>::~DialogProcedure()
{
    Close();
}

template <class Plugin>
bool DialogProcedure<Plugin>::Handle(const DialogMessage& message)
{
    FollowAltKey();
    switch (message.type) {
    case MessageType::Create:
        Create();
        return true;
    case MessageType::Command:
        return Command(message.iId, message.iCode);
    case MessageType::SystemCommand:
        if (message.iId != kAboutCommand)
            return false;
        m_Window.ShowMessageBox(Plugin::kAttribution, Plugin::kName);
        return true;
    case MessageType::KeyboardMenu:
        return KeyboardMenu(message.iCharacter);
    case MessageType::Timer:
        return Timer(message.iId);
    case MessageType::LeftDown:
        return LeftDown(message.iX, message.iY);
    case MessageType::LeftUp:
        return LeftUp();
    case MessageType::RightDown:
        return RightDown(message.iX, message.iY);
    case MessageType::RightUp:
        return RightUp();
    case MessageType::MouseMove:
        return MouseMove(message.iX, message.iY);
    case MessageType::Wheel:
        return Wheel(message.iDelta, message.iX, message.iY);
    }
    return false;
}

// Only the left Alt key counts.
template <class Plugin>
void DialogProcedure<Plugin>::FollowAltKey()
{
    const bool down = m_Window.IsKeyDown(Key::LeftAlt);
    if (down == m_State.m_bAltMode)
        return;
    m_State.m_bAltMode = down;
    m_Window.SetText(control::kOk, down ? "&Save" : "OK");
    m_Window.SetText(control::kCancel, down ? "&Reset" : "Cancel");
}

template <class Plugin>
void DialogProcedure<Plugin>::Create()
{
    Renderer& preview = Preview();
    m_pTarget->Set(&m_Window);
    m_Window.StartTimer(kTimerId, kTimerMilliseconds);
    m_State.m_hHandCursor = m_Window.LoadHandCursor();
    m_Window.SetProgressRange(control::kProgress, 0, 1000);
    m_Window.Show(control::kProgress, false);
    CopyRecord(preview.m_Params, preview.m_PreviewParams);
    CopyRecord(preview.m_Settings, preview.m_PreviewSettings);
    CopyRecord(preview.m_CompareParams, preview.m_PreviewParams);
    m_Window.SetFocus(Plugin::FillOrder().front()); // the first parameter edit, 204
    m_State.m_iZoom = 0;
    SetView(0, 0);
    m_Window.AppendSystemMenuSeparator();
    m_Window.AppendSystemMenuItem(kAboutCommand, "&About");

    if constexpr (Plugin::kCalmora) {
        AddItems(m_Window, control::kStageDisplay, calmora::kStageDisplayEnumeration);
        AddItems(m_Window, control::kInterpolation, calmora::kInterpolationEnumeration);
        AddItems(m_Window, control::kDisplayMode, kDisplayModeEnumeration);
        m_Window.AddItem(control::kThreads, "Auto-1");
        m_Window.AddItem(control::kThreads, "Auto");
        for (int i = 1; i <= ProcessorCount(); ++i)
            m_Window.AddItem(control::kThreads, std::to_string(i));
    } else {
        AddItems(m_Window, control::kDisplayMode, kDisplayModeEnumeration);
        m_Window.Show(control::kCopy, false);
        m_Window.Enable(control::kCopy, false);
    }
    FillControls(preview.m_PreviewParams, preview.m_PreviewSettings);
    StartPreview();
}

// Every edit's change notification parses the shown text back, so a value with more than three
// significant digits becomes its three-digit form.
template <class Plugin>
void DialogProcedure<Plugin>::FillControls(Params block, Settings settings)
{
    const auto fields = Plugin::EditFields();
    if constexpr (Plugin::kCalmora) {
        m_Window.SetCheck(control::kFastApprox, block.fast_approx != 0);
        m_Window.SetCheck(control::kAltAmplitude, block.alt_amplitude != 0);
    }
    for (int32_t id : Plugin::FillOrder()) {
        const auto* row = FindEditField(fields, id);
        m_Window.SetText(id, EditText(row->bInteger, row->field.Get(block)));
    }
    if constexpr (Plugin::kCalmora) {
        m_Window.SetSelection(control::kStageDisplay, block.stage_display);
        m_Window.SetSelection(control::kInterpolation, block.interpolation);
        m_Window.SetSelection(control::kDisplayMode, settings.display);
        m_Window.SetCheck(control::kGpu, settings.gpu != 0);
        m_Window.SetText(control::kThreads, ThreadsText(settings.threads));
    } else {
        m_Window.SetSelection(control::kDisplayMode, settings.display);
    }
}

template <class Plugin>
bool DialogProcedure<Plugin>::Command(int32_t id, int32_t code)
{
    const bool edit = FindEditField(Plugin::EditFields(), id) != nullptr;
    if (code == kCodeSetFocus || code == kCodeKillFocus) {
        if (edit)
            m_State.m_iFocusedEdit = code == kCodeSetFocus ? id : -1;
        return true;
    }
    if (m_State.m_bComparing)
        return true;
    switch (code) {
    case kCodeChange:
        EditChanged(id);
        break;
    case kCodeSelChange:
        SelectionChanged(id);
        break;
    case kCodeEditChange:
        if constexpr (Plugin::kCalmora) {
            if (id == control::kThreads)
                ThreadsChanged();
        }
        break;
    case kCodeClicked:
        ButtonClicked(id);
        break;
    default:
        break;
    }
    ApplyAndRestart(); // also after the commands that ended the dialog
    return true;
}

// The text is not rewritten: "-5" may stay on screen while 0 is in force.
template <class Plugin>
void DialogProcedure<Plugin>::EditChanged(int32_t id)
{
    const auto* row = FindEditField(Plugin::EditFields(), id);
    if (!row)
        return;
    StoreEditValue(*row, Preview().m_Params, EditTextValue(*row, m_Window.GetText(id)));
}

template <class Plugin>
void DialogProcedure<Plugin>::SelectionChanged(int32_t id)
{
    Renderer& preview = Preview();
    const int32_t index = m_Window.GetSelection(id);
    bool combo = false;
    if constexpr (Plugin::kCalmora) {
        if (id == control::kStageDisplay) {
            combo = true;
            if (index >= 0)
                preview.m_Params.stage_display = index;
        } else if (id == control::kInterpolation) {
            combo = true;
            if (index >= 0)
                preview.m_Params.interpolation = index;
        } else if (id == control::kThreads) {
            combo = true;
        }
    }
    if (id == control::kDisplayMode) {
        combo = true;
        if (index >= 0)
            preview.m_Settings.display = index;
        CopyRecord(preview.m_PreviewSettings, preview.m_Settings);
        StartPreview();
    }
    // An editable box is read once its text has taken the new item.
    if (combo)
        m_Window.PostCommand(id, kCodeEditChange);
}

template <class Plugin>
void DialogProcedure<Plugin>::ThreadsChanged()
{
    Preview().m_Settings.threads = ThreadsFromText(m_Window.GetText(control::kThreads), ProcessorCount());
}

template <class Plugin>
void DialogProcedure<Plugin>::ButtonClicked(int32_t id)
{
    Renderer& preview = Preview();
    if (id == control::kCancel && m_State.m_bAltMode) { // Reset
        m_State.m_bSwallowMenuKey = true;
        CopyRecord(preview.m_Params, Plugin::DefaultParams());
        FillControls(preview.m_Params, preview.m_Settings);
        return;
    }
    switch (id) {
    case control::kOk:
    case control::kCancel:
    case control::kSaveByKeyboard: {
        CopyRecord(preview.m_CompareParams, preview.m_PreviewParams);
        CopyRecord(preview.m_PreviewParams, preview.m_Params);
        CopyRecord(preview.m_PreviewSettings, preview.m_Settings);
        int32_t outcome = kDialogCancelled;
        if (id == control::kOk) {
            outcome = m_State.m_bAltMode ? kDialogStore : kDialogFilter;
            if (m_State.m_bAltMode)
                m_State.m_bSwallowMenuKey = true;
        } else if (id == control::kSaveByKeyboard) {
            outcome = kDialogStore;
        }
        End(id, outcome);
        return;
    }
    case control::kCompare:
        CopyRecord(preview.m_CompareParams, preview.m_PreviewParams);
        return;
    default:
        break;
    }
    if constexpr (Plugin::kCalmora) {
        switch (id) {
        case control::kFastApprox:
            preview.m_Params.fast_approx = !preview.m_Params.fast_approx;
            m_Window.SetCheck(id, preview.m_Params.fast_approx != 0);
            break;
        case control::kAltAmplitude:
            preview.m_Params.alt_amplitude = !preview.m_Params.alt_amplitude;
            m_Window.SetCheck(id, preview.m_Params.alt_amplitude != 0);
            break;
        case control::kGpu:
            preview.m_Settings.gpu = !preview.m_Settings.gpu;
            m_Window.SetCheck(id, preview.m_Settings.gpu != 0);
            CopyRecord(preview.m_PreviewSettings, preview.m_Settings);
            StartPreview();
            break;
        case control::kCopy:
            m_Window.SetClipboardText(calmora::OptionString(preview.m_Params)); // nothing when unavailable
            break;
        default:
            break;
        }
    }
}

template <class Plugin>
void DialogProcedure<Plugin>::End(int32_t id, int32_t outcome)
{
    Log("UI closing (%i)\n", id);
    m_State.m_iOutcome = outcome;
    Close();
    m_Window.EndDialog(outcome);
}

template <class Plugin>
void DialogProcedure<Plugin>::ApplyAndRestart()
{
    Renderer& preview = Preview();
    CopyRecord(preview.m_PreviewParams, preview.m_Params);
    CopyRecord(preview.m_PreviewSettings, preview.m_Settings);
    StartPreview();
}

// The Alt key that was held for Save, Reset or zooming does not open the system menu when released.
template <class Plugin>
bool DialogProcedure<Plugin>::KeyboardMenu(int32_t character)
{
    if (m_State.m_bSwallowMenuKey) {
        m_State.m_bSwallowMenuKey = false;
        if (character == 0)
            return true;
    }
    if (character == 13) {
        m_Window.PostCommand(control::kSaveByKeyboard, kCodeClicked);
        return true;
    }
    return false;
}

template <class Plugin>
bool DialogProcedure<Plugin>::Timer(int32_t id)
{
    if (id != kTimerId)
        return false;
    UpdateProgress();
    Renderer& preview = Preview();
    if (!preview.m_sError.empty()) {
        const std::string text = std::move(preview.m_sError);
        preview.m_sError.clear();
        m_Window.ShowMessageBox(text, Plugin::kName);
    }
    return true;
}

template <class Plugin>
void DialogProcedure<Plugin>::ReleaseGesture()
{
    m_Window.ReleaseMouse();
    m_Window.SetCursor(m_State.m_hSavedCursor);
}

template <class Plugin>
bool DialogProcedure<Plugin>::LeftDown(int32_t x, int32_t y)
{
    if (m_State.m_bComparing) {
        // Adopt the baseline: the preview keeps showing it, now as the edited set.
        ReleaseGesture();
        m_State.m_bComparing = false;
        Renderer& preview = Preview();
        Params edited;
        CopyRecord(edited, preview.m_Params);
        CopyRecord(preview.m_Params, preview.m_CompareParams);
        CopyRecord(preview.m_CompareParams, edited);
        m_Window.RepaintPreview();
        return true;
    }
    if (!Inside(m_Window.PreviewClientRect(), x, y))
        return false;
    m_Window.CaptureMouse();
    m_State.m_hSavedCursor = m_Window.SetCursor(m_State.m_hHandCursor);
    m_State.m_bDragging = true;
    m_State.m_bDragMoved = false;
    m_State.m_iPressX = x;
    m_State.m_iPressY = y;
    m_State.m_iPressViewX = m_State.m_iViewX;
    m_State.m_iPressViewY = m_State.m_iViewY;
    return true;
}

template <class Plugin>
bool DialogProcedure<Plugin>::MouseMove(int32_t x, int32_t y)
{
    if (!m_State.m_bDragging)
        return false;
    const int32_t dx = m_State.m_iPressX - x, dy = m_State.m_iPressY - y;
    if (std::abs(dx) > kPanThreshold || std::abs(dy) > kPanThreshold)
        m_State.m_bDragMoved = true;
    else if (!m_State.m_bDragMoved)
        return true;
    const double z = ZoomFactor(m_State.m_iZoom);
    SetView(m_State.m_iPressViewX + static_cast<int32_t>(dx / z), m_State.m_iPressViewY + static_cast<int32_t>(dy / z));
    m_Window.RepaintPreview(); // the source pixels; no run until the button is released
    return true;
}

template <class Plugin>
bool DialogProcedure<Plugin>::LeftUp()
{
    if (!m_State.m_bDragging)
        return false;
    ReleaseGesture();
    m_State.m_bDragging = false;
    if (m_State.m_bDragMoved)
        StartPreview();
    else
        m_Window.RepaintPreview();
    m_State.m_bDragMoved = false;
    return true;
}

template <class Plugin>
bool DialogProcedure<Plugin>::RightDown(int32_t x, int32_t y)
{
    if (!Inside(m_Window.PreviewClientRect(), x, y))
        return false;
    m_Window.CaptureMouse();
    m_State.m_hSavedCursor = m_Window.SetCursor(m_State.m_hHandCursor);
    m_State.m_bComparing = true;
    Renderer& preview = Preview();
    CopyRecord(preview.m_PreviewParams, preview.m_CompareParams);
    FillControls(preview.m_PreviewParams, preview.m_PreviewSettings);
    StartPreview();
    return true;
}

template <class Plugin>
bool DialogProcedure<Plugin>::RightUp()
{
    if (!m_State.m_bComparing)
        return false;
    ReleaseGesture();
    m_State.m_bComparing = false;
    Renderer& preview = Preview();
    CopyRecord(preview.m_PreviewParams, preview.m_Params);
    FillControls(preview.m_PreviewParams, preview.m_PreviewSettings);
    StartPreview();
    return true;
}

template <class Plugin>
bool DialogProcedure<Plugin>::Wheel(int32_t delta, int32_t screenX, int32_t screenY)
{
    if (m_State.m_bAltMode && Inside(m_Window.PreviewScreenRect(), screenX, screenY))
        return Zoom(delta, screenX, screenY);
    if (m_State.m_iFocusedEdit == -1)
        return false;
    const auto* row = FindEditField(Plugin::EditFields(), m_State.m_iFocusedEdit);
    if (!row)
        return false;
    Renderer& preview = Preview();
    Params& set = m_State.m_bComparing ? preview.m_CompareParams : preview.m_Params;
    const double value = WheelStepValue(*row, row->field.Get(set), delta, m_Window.IsKeyDown(Key::Shift));
    if (StoreEditValue(*row, set, value)) {
        // Its change notification parses the text: the stored value becomes the shown one.
        m_Window.SetText(row->iId, EditText(row->bInteger, row->field.Get(set)));
        ApplyAndRestart();
    }
    return true;
}

// One wheel message is one step, whatever its delta; the image point under the pointer stays put.
template <class Plugin>
bool DialogProcedure<Plugin>::Zoom(int32_t delta, int32_t screenX, int32_t screenY)
{
    m_State.m_bSwallowMenuKey = true;
    const int32_t old = m_State.m_iZoom;
    const int32_t zoom = std::clamp(old + (delta > 0 ? 1 : -1), kMinZoom, kMaxZoom);
    if (zoom == old)
        return true;
    const ScreenRect r = m_Window.PreviewScreenRect();
    const int32_t kx = screenX - r.left - 1, ky = screenY - r.top - 1;
    const double z0 = ZoomFactor(old), z1 = ZoomFactor(zoom);
    m_State.m_iZoom = zoom;
    SetView(m_State.m_iViewX + static_cast<int32_t>(kx / z0) - static_cast<int32_t>(kx / z1),
            m_State.m_iViewY + static_cast<int32_t>(ky / z0) - static_cast<int32_t>(ky / z1));
    StartPreview();
    return true;
}

template <class Plugin>
void DialogProcedure<Plugin>::SetView(int32_t x, int32_t y)
{
    const double z = ZoomFactor(m_State.m_iZoom);
    const int32_t width = Round((kPreviewClientSize - 2) / z), height = Round((kPreviewClientSize - 2) / z);
    const CImg& image = Preview().m_HostImage;
    x = LimitViewOrigin(x, width, image.m_iWidth);
    y = LimitViewOrigin(y, height, image.m_iHeight);
    m_State.m_iViewX = x;
    m_State.m_iViewY = y;
    m_Window.SetText(control::kZoomFactor, ZoomText(m_State.m_iZoom));
    Preview().SetRegion(x, y, width, height);
}

template <class Plugin>
void DialogProcedure<Plugin>::StartPreview()
{
    Renderer& preview = Preview();
    preview.Update(std::make_unique<AlgorithmFinishedSignalCallback<typename Plugin::Callbacks>>(m_pTarget));
    if (preview.IsRendering()) {
        UpdateProgress();
        m_Window.Show(control::kProgress, true);
    } else {
        m_Window.Show(control::kProgress, false);
    }
    m_Window.RepaintPreview();
}

template <class Plugin>
void DialogProcedure<Plugin>::UpdateProgress()
{
    float progress = 0;
    if (Preview().Poll(progress)) {
        m_Window.RepaintPreview();
        m_Window.Show(control::kProgress, false);
    } else {
        m_Window.SetProgressPosition(control::kProgress, static_cast<int32_t>(progress * 1000));
    }
}

template <class Plugin>
PaintList DialogProcedure<Plugin>::PaintPreview() const
{
    const auto& tile = Preview().TileToPaint(m_State.m_bDragging);
    const PreviewView view{m_State.m_iViewX, m_State.m_iViewY, m_State.m_iZoom, kPreviewClientSize, kPreviewClientSize};
    return ::PaintPreview(tile.m_Image, tile.m_iX, tile.m_iY, view);
}

template class DialogProcedure<CalmoraDialog>;
template class DialogProcedure<AcutixDialog>;
