// The controls of each filter dialog's template, in tab order, with the ids the procedure uses and
// the texts they start with; a toolkit lays them out and binds its widgets to them. Labels of the
// parameter controls come from the engines' parameter tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ShowFilterDialog.h"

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

std::vector<ControlInfo> DialogControls(DialogTemplate which);
