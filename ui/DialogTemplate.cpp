#include "ui/DialogTemplate.h"

#include "ui/AcutixDialog.h"
#include "ui/CalmoraDialog.h"
#include "ui/ControlIds.h"

namespace {

template <class Record>
std::string TableLabel(std::span<const ParameterInfo<Record>> table, int32_t id)
{
    for (const ParameterInfo<Record>& row : table)
        if (row.dialog.controlId == id)
            return row.dialog.label;
    return {};
}

template <class Dialog>
void AddEdits(std::vector<ControlInfo>& controls)
{
    for (int32_t id : Dialog::FillOrder())
        controls.push_back({id, ControlKind::Edit, FindEditField(Dialog::EditFields(), id)->szLabel});
}

// The gestures work without these, but nothing else on screen names them.
constexpr const char* kPreviewTooltip =
    "Drag with the left button to move the view; while the button is held the preview shows the original.\n"
    "Hold the right button to see the settings stored by Compare; a left click meanwhile adopts them.\n"
    "Left Alt + mouse wheel zooms around the pointer. The wheel alone steps the focused field.";
constexpr const char* kCompareTooltip =
    "Stores the current settings as the comparison.\n"
    "Hold the right button over the preview to see them; a left click meanwhile adopts them.";

} // namespace

std::vector<ControlInfo> DialogControls(DialogTemplate which)
{
    std::vector<ControlInfo> controls;
    controls.push_back({control::kPreview, ControlKind::Preview, "", true, true, kPreviewTooltip});
    if (which == DialogTemplate::CALMORA_ANISO_DIALOG) {
        AddEdits<CalmoraDialog>(controls);
        const auto params = calmora::kSmoothingParameterTable;
        const auto settings = calmora::kPluginSettingsTable;
        for (int32_t id : {control::kFastApprox, control::kAltAmplitude})
            controls.push_back({id, ControlKind::CheckBox, TableLabel(params, id)});
        for (int32_t id : {control::kInterpolation, control::kStageDisplay})
            controls.push_back({id, ControlKind::DropDownList, TableLabel(params, id)});
        controls.push_back({control::kThreads, ControlKind::EditableCombo, TableLabel(settings, control::kThreads)});
        controls.push_back({control::kGpu, ControlKind::CheckBox, TableLabel(settings, control::kGpu)});
        controls.push_back({control::kDisplayMode, ControlKind::DropDownList, "Display"});
        controls.push_back({control::kZoomFactor, ControlKind::Label, ""});
        controls.push_back({control::kCompare, ControlKind::Button, "&Compare", true, true, kCompareTooltip});
        controls.push_back({control::kCopy, ControlKind::Button, "C&opy"});
    } else {
        AddEdits<AcutixDialog>(controls);
        controls.push_back({control::kDisplayMode, ControlKind::DropDownList, "Display"});
        controls.push_back({control::kZoomFactor, ControlKind::Label, ""});
        controls.push_back({control::kCompare, ControlKind::Button, "&Compare", true, true, kCompareTooltip});
        controls.push_back({control::kCopy, ControlKind::Button, "C&opy", false, false});
    }
    controls.push_back({control::kProgress, ControlKind::ProgressBar, "", false});
    controls.push_back({control::kOk, ControlKind::DefaultButton, "OK"});
    controls.push_back({control::kCancel, ControlKind::Button, "Cancel"});
    return controls;
}
