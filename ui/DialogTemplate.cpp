#include "ui/DialogTemplate.h"

#include "ui/ControlIds.h"

namespace {

// The gestures work without these, but nothing else on screen names them.
constexpr const char* kPreviewTooltip =
    "Drag with the left button to move the view; while the button is held the preview shows the original.\n"
    "Hold the right button to see the settings stored by Compare; a left click meanwhile adopts them.\n"
    "Left Alt + mouse wheel zooms around the pointer. The wheel alone steps the focused field.";
constexpr const char* kCompareTooltip =
    "Stores the current settings as the comparison.\n"
    "Hold the right button over the preview to see them; a left click meanwhile adopts them.";

constexpr const char* kAutoTooltip =
    "Estimates the image's noise and refines the settings for it on the whole image; the fields take the "
    "result.\nClick again to stop.";

} // namespace

ControlKind OptionControlKind(DialogControl control)
{
    switch (control) {
    case DialogControl::CheckBox:
        return ControlKind::CheckBox;
    case DialogControl::EditableList:
        return ControlKind::EditableCombo;
    default:
        return ControlKind::DropDownList;
    }
}

std::vector<ControlInfo> BuildDialogControls(const std::vector<ControlInfo>& edits,
                                             const std::vector<ControlInfo>& options, bool hasOptionString,
                                             bool hasSuggestion)
{
    std::vector<ControlInfo> controls;
    controls.push_back({control::kPreview, ControlKind::Preview, "", true, true, kPreviewTooltip});
    controls.insert(controls.end(), edits.begin(), edits.end());
    controls.insert(controls.end(), options.begin(), options.end());
    controls.push_back({control::kDisplayMode, ControlKind::DropDownList, "Display"});
    controls.push_back({control::kZoomFactor, ControlKind::Label, ""});
    controls.push_back({control::kCompare, ControlKind::Button, "&Compare", true, true, kCompareTooltip});
    controls.push_back({control::kCopy, ControlKind::Button, "C&opy", hasOptionString, hasOptionString});
    controls.push_back({control::kAuto, ControlKind::Button, kAutoLabel, hasSuggestion, hasSuggestion, kAutoTooltip});
    controls.push_back({control::kProgress, ControlKind::ProgressBar, "", false});
    controls.push_back({control::kOk, ControlKind::DefaultButton, "OK"});
    controls.push_back({control::kCancel, ControlKind::Button, "Cancel"});
    return controls;
}
