// The dialog procedure's definitions, included where a plug-in instantiates it for its dialog
// trait.
#pragma once

#include "ui/DialogProcedure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/Diagnostics.h"
#include "common/Helpers.h"
#include "common/NumberText.h"
#include "common/ProcessorCount.h"
#include "ui/ControlIds.h"
#include "ui/DialogOptions.h"
#include "ui/DialogTemplate.h"
#include "ui/EditFieldInfo.h"
#include "ui/Records.h"

namespace procedure_detail {

constexpr int32_t kPanThreshold = 10;

inline bool Inside(const ScreenRect& r, int32_t x, int32_t y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

inline int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

} // namespace procedure_detail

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
void DialogProcedure<Plugin>::Close()
{
    m_pTarget->Clear();
    if (m_pSuggestion) {
        m_pSuggestion->Stop();
        m_pSuggestion.reset();
    }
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
    Model& model = Sets();
    m_pTarget->Set(&m_Window);
    m_Window.StartTimer(kTimerId, kTimerMilliseconds);
    m_State.m_hHandCursor = m_Window.LoadHandCursor();
    m_Window.SetProgressRange(control::kProgress, 0, 1000);
    m_Window.Show(control::kProgress, false);
    CopyRecord(model.m_Params, model.m_PreviewParams);
    CopyRecord(model.m_Settings, model.m_PreviewSettings);
    CopyRecord(model.m_CompareParams, model.m_PreviewParams);
    m_Window.SetFocus(Plugin::FillOrder().front()); // the first parameter edit, 204
    m_State.m_iZoom = 0;
    SetView(0, 0);
    m_Window.AppendSystemMenuSeparator();
    m_Window.AppendSystemMenuItem(kAboutCommand, "&About");

    const int processors = ProcessorCount();
    for (const auto& row : Plugin::ParameterTable())
        AddOptionItems(m_Window, row.dialog, row.enumeration, processors);
    for (const auto& row : Plugin::SettingsTable())
        AddOptionItems(m_Window, row.dialog, row.enumeration, processors);
    if constexpr (!Plugin::kHasOptionString) {
        m_Window.Show(control::kCopy, false);
        m_Window.Enable(control::kCopy, false);
    }
    FillControls(model.m_PreviewParams, model.m_PreviewSettings);
    StartPreview();
}

// Every edit's change notification parses the shown text back, so a value with more than three
// significant digits becomes its three-digit form.
template <class Plugin>
void DialogProcedure<Plugin>::FillControls(Params block, Settings settings)
{
    const auto fields = Plugin::EditFields();
    for (int32_t id : Plugin::FillOrder()) {
        const auto* row = FindEditField(fields, id);
        m_Window.SetText(id, EditText(row->bInteger, row->field.Get(block)));
    }
    for (const auto& row : Plugin::ParameterTable())
        if (IsOptionControl(row.dialog.control))
            ShowOptionValue(m_Window, row.dialog, row.Get(block));
    for (const auto& row : Plugin::SettingsTable())
        if (IsOptionControl(row.dialog.control))
            ShowOptionValue(m_Window, row.dialog, row.Get(settings));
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
        OptionTextChanged(id);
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
    StoreEditValue(*row, Sets().m_Params, EditTextValue(*row, m_Window.GetText(id)));
}

// A list's item is the value. A settings list (the display mode) shows at once; an editable box is
// read once its text has taken the new item.
template <class Plugin>
void DialogProcedure<Plugin>::SelectionChanged(int32_t id)
{
    Model& model = Sets();
    const int32_t index = m_Window.GetSelection(id);
    bool combo = false;
    if (const auto* row = FindOption(Plugin::ParameterTable(), id)) {
        combo = row->dialog.control != DialogControl::CheckBox;
        if (row->dialog.control == DialogControl::List && index >= 0)
            row->Set(model.m_Params, index);
    } else if (const auto* setting = FindOption(Plugin::SettingsTable(), id)) {
        combo = setting->dialog.control != DialogControl::CheckBox;
        if (setting->dialog.control == DialogControl::List) {
            if (index >= 0)
                setting->Set(model.m_Settings, index);
            CopyRecord(model.m_PreviewSettings, model.m_Settings);
            StartPreview();
        }
    }
    if (combo)
        m_Window.PostCommand(id, kCodeEditChange);
}

// The threads box's typed text.
template <class Plugin>
void DialogProcedure<Plugin>::OptionTextChanged(int32_t id)
{
    Model& model = Sets();
    if (const auto* row = FindOption(Plugin::ParameterTable(), id);
        row && row->dialog.control == DialogControl::EditableList)
        row->Set(model.m_Params, ThreadsFromText(m_Window.GetText(id), ProcessorCount(), row->dialog));
    else if (const auto* setting = FindOption(Plugin::SettingsTable(), id);
             setting && setting->dialog.control == DialogControl::EditableList)
        setting->Set(model.m_Settings, ThreadsFromText(m_Window.GetText(id), ProcessorCount(), setting->dialog));
}

template <class Plugin>
void DialogProcedure<Plugin>::ButtonClicked(int32_t id)
{
    Model& model = Sets();
    if (id == control::kCancel && m_State.m_bAltMode) { // Reset
        m_State.m_bSwallowMenuKey = true;
        CopyRecord(model.m_Params, Plugin::DefaultParams());
        FillControls(model.m_Params, model.m_Settings);
        return;
    }
    switch (id) {
    case control::kOk:
    case control::kCancel:
    case control::kSaveByKeyboard: {
        CopyRecord(model.m_CompareParams, model.m_PreviewParams);
        CopyRecord(model.m_PreviewParams, model.m_Params);
        CopyRecord(model.m_PreviewSettings, model.m_Settings);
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
        CopyRecord(model.m_CompareParams, model.m_PreviewParams);
        return;
    case control::kAuto:
        if constexpr (Plugin::kHasSuggestion)
            ToggleSuggestion();
        return;
    default:
        break;
    }
    // A check box flips its value; a settings check box (the graphics card) shows at once.
    if (const auto* row = FindOption(Plugin::ParameterTable(), id);
        row && row->dialog.control == DialogControl::CheckBox) {
        row->Set(model.m_Params, row->Get(model.m_Params) == 0 ? 1 : 0);
        m_Window.SetCheck(id, row->Get(model.m_Params) != 0);
    } else if (const auto* setting = FindOption(Plugin::SettingsTable(), id);
               setting && setting->dialog.control == DialogControl::CheckBox) {
        setting->Set(model.m_Settings, setting->Get(model.m_Settings) == 0 ? 1 : 0);
        m_Window.SetCheck(id, setting->Get(model.m_Settings) != 0);
        CopyRecord(model.m_PreviewSettings, model.m_Settings);
        StartPreview();
    } else if constexpr (Plugin::kHasOptionString) {
        if (id == control::kCopy)
            m_Window.SetClipboardText(Plugin::OptionString(model.m_Params)); // nothing when unavailable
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
    Model& model = Sets();
    CopyRecord(model.m_PreviewParams, model.m_Params);
    CopyRecord(model.m_PreviewSettings, model.m_Settings);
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
    PollSuggestion();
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
        Model& model = Sets();
        Params edited;
        CopyRecord(edited, model.m_Params);
        CopyRecord(model.m_Params, model.m_CompareParams);
        CopyRecord(model.m_CompareParams, edited);
        m_Window.RepaintPreview();
        return true;
    }
    if (!procedure_detail::Inside(m_Window.PreviewClientRect(), x, y))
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
    if (std::abs(dx) > procedure_detail::kPanThreshold || std::abs(dy) > procedure_detail::kPanThreshold)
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
    if (!procedure_detail::Inside(m_Window.PreviewClientRect(), x, y))
        return false;
    m_Window.CaptureMouse();
    m_State.m_hSavedCursor = m_Window.SetCursor(m_State.m_hHandCursor);
    m_State.m_bComparing = true;
    Model& model = Sets();
    CopyRecord(model.m_PreviewParams, model.m_CompareParams);
    FillControls(model.m_PreviewParams, model.m_PreviewSettings);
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
    Model& model = Sets();
    CopyRecord(model.m_PreviewParams, model.m_Params);
    FillControls(model.m_PreviewParams, model.m_PreviewSettings);
    StartPreview();
    return true;
}

template <class Plugin>
bool DialogProcedure<Plugin>::Wheel(int32_t delta, int32_t screenX, int32_t screenY)
{
    if (m_State.m_bAltMode && procedure_detail::Inside(m_Window.PreviewScreenRect(), screenX, screenY))
        return Zoom(delta, screenX, screenY);
    if (m_State.m_iFocusedEdit == -1)
        return false;
    const auto* row = FindEditField(Plugin::EditFields(), m_State.m_iFocusedEdit);
    if (!row)
        return false;
    Model& model = Sets();
    Params& set = m_State.m_bComparing ? model.m_CompareParams : model.m_Params;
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
    const int32_t width = procedure_detail::Round((kPreviewClientSize - 2) / z),
                  height = procedure_detail::Round((kPreviewClientSize - 2) / z);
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
    const Model& model = Sets();
    preview.Update(model.m_PreviewParams, model.m_PreviewSettings,
                   std::make_unique<AlgorithmFinishedSignalCallback>(m_pTarget));
    if (preview.IsRendering()) {
        UpdateProgress();
        m_Window.Show(control::kProgress, true);
    } else if (!m_pSuggestion) {
        m_Window.Show(control::kProgress, false);
    }
    m_Window.RepaintPreview();
}

template <class Plugin>
void DialogProcedure<Plugin>::UpdateProgress()
{
    float progress = 0;
    const bool barIsPreviews = !m_pSuggestion;
    if (Preview().Poll(progress)) {
        m_Window.RepaintPreview();
        if (barIsPreviews)
            m_Window.Show(control::kProgress, false);
    } else if (barIsPreviews) {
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

// Auto: the suggestion on the whole host image, with its progress on the bar; a second click stops
// it. The values it finds become the edited ones, as if typed, and the preview restarts with them.
template <class Plugin>
void DialogProcedure<Plugin>::ToggleSuggestion()
{
    if (m_pSuggestion) {
        m_pSuggestion->Stop();
        m_pSuggestion.reset();
        m_Window.SetText(control::kAuto, kAutoLabel);
        m_Window.Show(control::kProgress, Preview().IsRendering());
        return;
    }
    m_pSuggestion = m_State.m_MakeSuggestion ? m_State.m_MakeSuggestion() : Plugin::MakeSuggestion();
    m_pSuggestion->Start(Preview().m_HostImage, Preview().m_HostLayout, Sets().m_Settings.threads);
    m_Window.SetText(control::kAuto, kAutoStopLabel);
    m_Window.SetProgressPosition(control::kProgress, 0);
    m_Window.Show(control::kProgress, true);
}

template <class Plugin>
void DialogProcedure<Plugin>::PollSuggestion()
{
    if (!m_pSuggestion)
        return;
    float progress = 0;
    if (!m_pSuggestion->Poll(progress)) {
        m_Window.SetProgressPosition(control::kProgress, static_cast<int32_t>(progress * 1000));
        return;
    }
    Model& model = Sets();
    Params suggested;
    CopyRecord(suggested, model.m_Params);
    std::string error;
    const bool done = m_pSuggestion->TakeResult(suggested, error);
    m_pSuggestion.reset();
    m_Window.SetText(control::kAuto, kAutoLabel);
    m_Window.Show(control::kProgress, Preview().IsRendering());
    if (!done) {
        if (!error.empty())
            m_Window.ShowMessageBox(error, Plugin::kName);
        return;
    }
    CopyRecord(model.m_Params, suggested);
    FillControls(model.m_Params, model.m_Settings);
    ApplyAndRestart();
}
