// The dialog's parameter edits: one row per edit, searched by control id, taken from the engine's
// parameter table (its Edit rows), so limits and wheel steps are declared once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ParameterInfo.h"

template <class Record>
struct EditFieldInfo {
    int32_t iId;
    uint8_t bInteger;
    uint8_t bHasMinimum;
    float fMinimum;
    uint8_t bHasMaximum;
    float fMaximum;
    float fWheelStep;
    FieldRef<Record> field; // the field of the parameter block the edit shows
    const char* szLabel;
};

template <class Record>
std::vector<EditFieldInfo<Record>> BuildEditFieldTable(std::span<const ParameterInfo<Record>> table)
{
    std::vector<EditFieldInfo<Record>> rows;
    for (const ParameterInfo<Record>& p : table) {
        if (p.dialog.control != DialogControl::Edit)
            continue;
        rows.push_back({p.dialog.controlId, static_cast<uint8_t>(p.type == ValueType::Integer), p.dialog.hasMinimum,
                        p.dialog.minimum, p.dialog.hasMaximum, p.dialog.maximum, p.dialog.wheelStep, p.field,
                        p.dialog.label});
    }
    return rows;
}

template <class Record>
const EditFieldInfo<Record>* FindEditField(std::span<const EditFieldInfo<Record>> table, int32_t id)
{
    for (const EditFieldInfo<Record>& row : table)
        if (row.iId == id)
            return &row;
    return nullptr;
}

// The value of a row's edit text, read and limited as the dialog does: integers as an unsigned
// decimal number in the int32 range, floats as "%f" reads them; text that is not a number, and a
// reading that is not finite, count as 0. Then the row's minimum and maximum.
double EditTextValue(bool integer, bool hasMinimum, float minimum, bool hasMaximum, float maximum,
                     std::string_view text);
// The value one wheel notch makes of value (a negative delta steps down, Shift ten times as far),
// limited the same way.
double WheelStepValue(bool integer, bool hasMinimum, float minimum, bool hasMaximum, float maximum, float wheelStep,
                      double value, int32_t delta, bool shift);
// How an edit shows a value: an unsigned decimal number, or three significant digits.
std::string EditText(bool integer, double value);

template <class Record>
double EditTextValue(const EditFieldInfo<Record>& row, std::string_view text)
{
    return EditTextValue(row.bInteger, row.bHasMinimum, row.fMinimum, row.bHasMaximum, row.fMaximum, text);
}

template <class Record>
double WheelStepValue(const EditFieldInfo<Record>& row, double value, int32_t delta, bool shift)
{
    return WheelStepValue(row.bInteger, row.bHasMinimum, row.fMinimum, row.bHasMaximum, row.fMaximum, row.fWheelStep,
                          value, delta, shift);
}

// Stores value into the row's field when it differs; floats only when strictly smaller or greater.
// True when stored.
template <class Record>
bool StoreEditValue(const EditFieldInfo<Record>& row, Record& params, double value)
{
    if (row.field.pFloat) {
        const float v = static_cast<float>(value);
        float& field = params.*row.field.pFloat;
        if (!(v < field || v > field))
            return false;
        field = v;
        return true;
    }
    const double old = row.field.Get(params);
    if (value == old)
        return false;
    row.field.Set(params, value);
    return true;
}
