// The dialog's option controls — check boxes, lists and the threads box — as the parameter tables'
// rows declare them (control, id, label, enumeration, limits), so the procedure builds and fills
// them without knowing the plug-in, as it does its edits.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/ParameterInfo.h"
#include "ui/DialogWindow.h"

inline bool IsOptionControl(DialogControl control)
{
    return control == DialogControl::CheckBox || control == DialogControl::List ||
           control == DialogControl::EditableList;
}

// The row of an option control with that id, or nullptr.
template <class Record>
const ParameterInfo<Record>* FindOption(std::span<const ParameterInfo<Record>> table, int32_t id)
{
    const ParameterInfo<Record>* row = FindByControl(table, id);
    return row && IsOptionControl(row->dialog.control) ? row : nullptr;
}

// A list's items: its enumeration's names. The threads box: "Auto-1", "Auto", then 1 … processors.
void AddOptionItems(DialogWindow& window, const DialogInfo& dialog, const EnumerationInfo* enumeration, int processors);
// Shows a value: a check, a list's selection, the threads box's text.
void ShowOptionValue(DialogWindow& window, const DialogInfo& dialog, double value);

// The threads box's text: "Auto" 0, "Auto-1" −1, else the leading number limited to the row's
// range, whose top is raised to the processor count so that a listed 48 stays 48.
int32_t ThreadsFromText(const std::string& text, int processors, const DialogInfo& limits);
std::string ThreadsText(int32_t threads);
