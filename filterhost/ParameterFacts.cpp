/*
 * Turns a scripting key of a known plug-in into the unit and default text shown to a user.
 * FindParameterFact picks the parameter tables by uuid, FactOf finds the key's row and formats its
 * default by value type, and Number and Percent do the printing, independent of the locale.
 * Nothing is kept between calls.
 */
#include "filterhost/ParameterFacts.h"

#include <charconv>
#include <span>

#include "acutix/SharpenParameters.h"
#include "calmora/SmoothingParameters.h"
#include "host/PluginResourceValues.h"

namespace filterhost {
namespace {

// Shortest text of the single-precision value, as the tables hold it (0.7 × 100 prints 70).
std::string Number(float v)
{
    char text[32];
    // to_chars writes no terminating zero, so the string is built up to the end pointer it
    // returns.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// A fraction shown as the percent a user types: 0.3 is 30, not the 30.000002 that the product of the
// two single-precision numbers prints; six significant digits are more than any table holds.
std::string Percent(float fraction)
{
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<double>(fraction) * 100.0,
                                         std::chars_format::general, 6);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

template <class Record>
std::optional<ParameterFact> FactOf(std::span<const ParameterInfo<Record>> table, uint32_t key)
{
    const ParameterInfo<Record>* row = ::FindByKey(table, key);
    if (!row)
        return std::nullopt;
    ParameterFact fact;
    // A key that matches the row's negated key has the opposite sign: a stored 0.5 in a Percent
    // row is then reported as -50.
    const bool negated = row->scripting.negatedKey == key;
    const float value = negated ? -row->defaultValue : row->defaultValue;
    switch (row->type) {
    case ::ValueType::Float:
        fact.unit = row->scripting.unit == ::FourCC("#Pxl")   ? "pixels"
                    : row->scripting.unit == ::FourCC("#Ang") ? "degrees"
                                                              : "";
        fact.defaultValue = Number(value);
        break;
    case ::ValueType::Percent:
        fact.unit = "percent";
        fact.defaultValue = Percent(value);
        break;
    case ::ValueType::Integer:
        fact.defaultValue = Number(value);
        break;
    case ::ValueType::Boolean:
        fact.defaultValue = value != 0 ? "true" : "false";
        break;
    case ::ValueType::Enumeration: {
        const size_t position = static_cast<size_t>(value);
        // The default is a position in the list of names; without a list, or past its end, the
        // number itself is shown.
        fact.defaultValue = row->enumeration && position < row->enumeration->names.size()
                                ? row->enumeration->names[position]
                                : Number(value);
        break;
    }
    }
    return fact;
}

} // namespace

std::optional<ParameterFact> FindParameterFact(const std::string& uuid, uint32_t key)
{
    if (uuid == kCalmoraUuid) {
        // The parameter table goes first, so a key found in both tables takes its fact from there;
        // the settings table is the fallback.
        if (auto fact = FactOf(calmora::kSmoothingParameterTable, key))
            return fact;
        return FactOf(calmora::kPluginSettingsTable, key);
    }
    if (uuid == kAcutixUuid) {
        if (auto fact = FactOf(acutix::kSharpenParameterTable, key))
            return fact;
        return FactOf(acutix::kPluginSettingsTable, key);
    }
    return std::nullopt;
}

} // namespace filterhost
