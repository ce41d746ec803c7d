// The controls of a filter dialog's template, in tab order, with the ids the procedure uses and the
// texts they start with; a toolkit lays them out and binds its widgets to them. Every filter
// dialog has the preview, the display mode, the zoom factor, Compare, Copy, the progress bar, OK
// and Cancel; its edits and option controls come from its parameter tables, in the orders its
// dialog trait gives.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/ParameterInfo.h"
#include "ui/EditFieldInfo.h"

enum class ControlKind {
    DefaultButton, // Enter clicks it
    Button,        // id 2 is also what Escape clicks
    Edit,          // a parameter edit; its label is the text beside it
    DropDownList,  // items are added by the procedure at creation
    EditableCombo, // the Threads box: a list whose text can also be typed
    CheckBox,
    ProgressBar,
    Preview, // kPreviewClientSize × kPreviewClientSize client pixels; painted from a PaintList
    Label,   // text the procedure sets (the zoom factor beside the preview)
};

struct ControlInfo {
    int32_t id;
    ControlKind kind;
    std::string label;
    bool visible = true;
    bool enabled = true;
    std::string tooltip = {}; // what hovering shows: the gestures a control offers
};

// The template from the plug-in's edits and option controls, in tab order. Without an option
// string, Copy is hidden and disabled; without a suggestion, so is Auto.
std::vector<ControlInfo> BuildDialogControls(const std::vector<ControlInfo>& edits,
                                             const std::vector<ControlInfo>& options, bool hasOptionString,
                                             bool hasSuggestion);

// The Auto button's texts: while a suggestion runs it stops it.
constexpr const char* kAutoLabel = "A&uto";
constexpr const char* kAutoStopLabel = "Stop";

// The control kind of an option row.
ControlKind OptionControlKind(DialogControl control);

// A dialog trait's template: its FillOrder's edits, then its OptionOrder's controls, each found in
// its parameter table or its settings table.
template <class Dialog>
std::vector<ControlInfo> DialogControls()
{
    std::vector<ControlInfo> edits, options;
    for (int32_t id : Dialog::FillOrder())
        edits.push_back({id, ControlKind::Edit, FindEditField(Dialog::EditFields(), id)->szLabel});
    for (int32_t id : Dialog::OptionOrder()) {
        const DialogInfo* dialog = nullptr;
        if (const auto* row = FindByControl(Dialog::ParameterTable(), id))
            dialog = &row->dialog;
        else if (const auto* setting = FindByControl(Dialog::SettingsTable(), id))
            dialog = &setting->dialog;
        if (dialog)
            options.push_back({id, OptionControlKind(dialog->control), dialog->label});
    }
    return BuildDialogControls(edits, options, Dialog::kHasOptionString, Dialog::kHasSuggestion);
}
