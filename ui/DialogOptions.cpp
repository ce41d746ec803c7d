#include "ui/DialogOptions.h"

#include <algorithm>

#include "common/NumberText.h"

void AddOptionItems(DialogWindow& window, const DialogInfo& dialog, const EnumerationInfo* enumeration, int processors)
{
    if (dialog.control == DialogControl::List && enumeration) {
        for (const char* name : enumeration->names)
            window.AddItem(dialog.controlId, name);
    } else if (dialog.control == DialogControl::EditableList) {
        window.AddItem(dialog.controlId, "Auto-1");
        window.AddItem(dialog.controlId, "Auto");
        for (int i = 1; i <= processors; ++i)
            window.AddItem(dialog.controlId, std::to_string(i));
    }
}

void ShowOptionValue(DialogWindow& window, const DialogInfo& dialog, double value)
{
    switch (dialog.control) {
    case DialogControl::CheckBox:
        window.SetCheck(dialog.controlId, value != 0);
        break;
    case DialogControl::List:
        window.SetSelection(dialog.controlId, static_cast<int32_t>(value));
        break;
    case DialogControl::EditableList:
        window.SetText(dialog.controlId, ThreadsText(static_cast<int32_t>(value)));
        break;
    default:
        break;
    }
}

int32_t ThreadsFromText(const std::string& text, int processors, const DialogInfo& limits)
{
    if (text == "Auto")
        return 0;
    if (text == "Auto-1")
        return -1;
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
