// One row per field of a parameter record: everything the defaults, the option string, the dialog's
// edit fields and the scripting keys need to know about that field. Each engine keeps one constexpr
// table of these rows (and one for its PluginSettings), so the facts of a field are written once and
// every place that needs them reads the table, each in its own order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

// A four-character code as the scripting keys, types and units use it: the first character in the
// most significant byte, so FourCC("gauS") is 0x67617553.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

// The preview display modes of both plug-ins' PluginSettings.
inline constexpr uint32_t kDisplayModeCodes[] = {FourCC("dpM0"), FourCC("dpM1"), FourCC("dpM2")};
inline constexpr const char* kDisplayModeNames[] = {"Normal", "Inside", "Side by side"};

// GCC's -Wshadow counts a scoped enumerator against a global name of the same spelling (here the
// host interface's Boolean type), although the enumerator is only ever named with its enum's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
// How a value is stored in the record and how scripts see it.
enum class ValueType : uint8_t {
    Float,       // float32; scripted as a float with the row's unit
    Percent,     // float32 holding a fraction; the scripting descriptor carries it as percent (× 100,
                 // unit "#Prc"), the registry as the plain fraction
    Integer,     // int32
    Boolean,     // uint8_t, 0 or 1; read as true when non-zero
    Enumeration, // int32: the position of the value in the row's enumeration
};
#pragma GCC diagnostic pop

// The values of an enumerated field, in order: the stored number is the position.
struct EnumerationInfo {
    uint32_t type = 0;                  // scripting enumeration type ("Intp"), 0 when scripts never see it
    std::span<const uint32_t> values;   // scripting value codes ("inT0", …), empty when type is 0
    std::span<const char* const> names; // names of the values: the terminology's names, and the
                                        // dialog list's texts
};

// The control that edits a field in the dialog.
enum class DialogControl : uint8_t {
    None,
    Edit, // a parameter edit: one row of the dialog's edit-field table
    List, // a drop-down list; the item index is the value
    CheckBox,
    EditableList, // the threads box: list items and typed numbers
};

struct DialogInfo {
    DialogControl control = DialogControl::None;
    int32_t controlId = 0;   // the control's id in the dialog template
    const char* label = "";  // the control's label, with its "&" mnemonic
    bool hasMinimum = false; // values below the minimum become the minimum
    float minimum = 0;
    bool hasMaximum = false; // values above the maximum become the maximum
    float maximum = 0;
    float wheelStep = 0; // one mouse-wheel notch over the focused edit
};

// Whether and how the dialog's option string (the Copy button) writes a field.
enum class OptionForm : uint8_t {
    None,
    Value, // the option and the formatted value, when the value differs from the default
    Flag,  // the option alone, whenever the value is non-zero
};

struct OptionInfo {
    OptionForm form = OptionForm::None;
    const char* text = ""; // "-dt"
    int order = 0;         // position in the string, 1, 2, …; 0 when never written
};

// When the scripting descriptor records a field (the registry always remembers every row with a key).
enum class Recorded : uint8_t {
    Never,
    WhenChanged, // only when it differs from the default
    Always,
};

struct ScriptingInfo {
    uint32_t key = 0;             // four-character code; 0: neither scripted nor remembered
    uint32_t unit = 0;            // unit of a Float row ("#Pxl", "#Ang"); 0 for the other types
    const char* name = "";        // terminology name ("amplitude")
    const char* description = ""; // terminology description
    Recorded recorded = Recorded::Never;
    int order = 0; // position in the remembered-settings key list, 1, 2, …; 0 without a key
    // A second key that carries the value negated: written instead of `key` when the value is not
    // greater than 0, and read back negated. 0 for none.
    uint32_t negatedKey = 0;
    const char* negatedName = "";
    const char* negatedDescription = "";
};

// The field a row describes: exactly one of the three member pointers is set, the one whose type
// the field has.
template <class Record>
struct FieldRef {
    float Record::*pFloat = nullptr;
    int32_t Record::*pInteger = nullptr;
    uint8_t Record::*pByte = nullptr;

    constexpr FieldRef(float Record::*p) : pFloat(p) {}
    constexpr FieldRef(int32_t Record::*p) : pInteger(p) {}
    constexpr FieldRef(uint8_t Record::*p) : pByte(p) {}

    constexpr double Get(const Record& r) const
    {
        if (pFloat)
            return r.*pFloat;
        if (pInteger)
            return r.*pInteger;
        return r.*pByte;
    }

    // Integers saturate at the int32 range and a value that is not a number stores 0; a byte field
    // stores 1 for any non-zero value.
    constexpr void Set(Record& r, double value) const
    {
        if (pFloat) {
            r.*pFloat = static_cast<float>(value);
        } else if (pInteger) {
            const double limited = std::clamp(value, double(std::numeric_limits<int32_t>::min()),
                                              double(std::numeric_limits<int32_t>::max()));
            r.*pInteger = value == value ? static_cast<int32_t>(limited) : 0;
        } else {
            r.*pByte = value != 0 ? 1 : 0;
        }
    }
};

inline constexpr EnumerationInfo kDisplayModeEnumeration = {FourCC("dspm"), kDisplayModeCodes, kDisplayModeNames};

template <class Record>
struct ParameterInfo {
    const char* name; // the field's name, as diagnostics print it
    FieldRef<Record> field;
    ValueType type;
    float defaultValue;
    DialogInfo dialog = {};
    OptionInfo option = {};
    ScriptingInfo scripting = {};
    const EnumerationInfo* enumeration = nullptr; // Enumeration rows and list controls

    constexpr double Get(const Record& r) const { return field.Get(r); }
    constexpr void Set(Record& r, double value) const { field.Set(r, value); }
    constexpr void SetDefault(Record& r) const { field.Set(r, defaultValue); }

    // Floats compare exactly in single precision; a value that is not a number counts as the default.
    constexpr bool DiffersFromDefault(const Record& r) const
    {
        const double value = Get(r);
        return value == value && value != double(defaultValue);
    }
};

// Every row's default into the record; bytes no row names (padding) are left as they are.
template <class Record>
constexpr void SetDefaults(Record& r, std::span<const ParameterInfo<Record>> table)
{
    for (const ParameterInfo<Record>& row : table)
        row.SetDefault(r);
}

// Calls visit(row) for the rows whose rank(row) is 1, 2, … in that order, up to the first missing
// rank; rows ranked 0 are skipped. For the option string and the key lists, whose orders differ
// from the record's.
template <class Record, class Rank, class Visit>
constexpr void ForEachByRank(std::span<const ParameterInfo<Record>> table, Rank rank, Visit visit)
{
    for (int next = 1;; ++next) {
        const auto row = std::find_if(table.begin(), table.end(),
                                      [&](const ParameterInfo<Record>& r) { return rank(r) == next; });
        if (row == table.end())
            return;
        visit(*row);
    }
}

// The row with the scripting key (or negated key), or the edit with the control id; nullptr when
// there is none.
template <class Record>
constexpr const ParameterInfo<Record>* FindByKey(std::span<const ParameterInfo<Record>> table, uint32_t key)
{
    if (key == 0)
        return nullptr;
    for (const ParameterInfo<Record>& row : table)
        if (row.scripting.key == key || row.scripting.negatedKey == key)
            return &row;
    return nullptr;
}

template <class Record>
constexpr const ParameterInfo<Record>* FindByControl(std::span<const ParameterInfo<Record>> table, int32_t controlId)
{
    if (controlId == 0)
        return nullptr;
    for (const ParameterInfo<Record>& row : table)
        if (row.dialog.controlId == controlId)
            return &row;
    return nullptr;
}
