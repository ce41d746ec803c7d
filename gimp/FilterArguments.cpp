/*
 * Turns an engine's parameter table into procedure arguments, and argument values back into
 * assignment text. One template walks either filter's table and records each parameter's kind,
 * names and default, while adding the unit or the choices to its description. The conversion back
 * relies on what was recorded there: the boolean flag, the value names and the kind decide how a
 * number is written. Values are thus passed in the form the descriptions announce, such as percent
 * or an enumeration index.
 */
#include "gimp/FilterArguments.h"

#include <charconv>
#include <cmath>

#include "acutix/SharpenParameters.h"
#include "calmora/SmoothingParameters.h"
#include "filterhost/HostError.h"

namespace gimpfilter {
namespace {

// Gives the shortest text that reads back as the same double, with a point whatever the locale.
// to_chars writes no terminating zero, so the string's end is taken from the returned pointer.
std::string NumberText(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Rows are visited by their scripting order; a row without a scripting key is given rank 0 in its
// place.
template <class Record>
std::vector<FilterArgument> FromTable(std::span<const ParameterInfo<Record>> table)
{
    std::vector<FilterArgument> arguments;
    ForEachByRank(
        table, [](const ParameterInfo<Record>& row) { return row.scripting.key != 0 ? row.scripting.order : 0; },
        [&](const ParameterInfo<Record>& row) {
            FilterArgument argument;
            argument.name = row.name;
            // The procedure argument gets hyphens, initial_gaussian becoming initial-gaussian. The
            // terminology name is kept apart, as assignments are written with that one.
            for (char& c : argument.name)
                if (c == '_')
                    c = '-';
            argument.terminologyName = row.scripting.name;
            std::string description = row.scripting.description;
            double shown = row.defaultValue;
            switch (row.type) {
            case ValueType::Float:
                break;
            case ValueType::Percent:
                // A stored default of 0.5 is shown as 50. Assignment does not divide again, so the
                // value stays in percent in the text it builds.
                shown *= 100.0; // scripts give percent, as an action holds it
                description += ", in percent";
                break;
            case ValueType::Integer:
                argument.kind = ArgumentKind::Integer;
                break;
            case ValueType::Boolean:
                argument.kind = ArgumentKind::Integer;
                argument.boolean = true;
                description += ", 0 or 1";
                break;
            case ValueType::Enumeration:
                argument.kind = ArgumentKind::Integer;
                description += ":";
                for (size_t i = 0; i < row.enumeration->names.size(); ++i) {
                    // The position in this list is the number a caller passes, so the order of the
                    // names must stay that of the description.
                    argument.enumNames.push_back(row.enumeration->names[i]);
                    description += " " + std::to_string(i) + " " + row.enumeration->names[i];
                }
                break;
            }
            description += " (default " + NumberText(float(shown)) + ")";
            argument.description = description;
            arguments.push_back(std::move(argument));
        });
    return arguments;
}

} // namespace

std::vector<FilterArgument> ArgumentsOf(Filter filter)
{
    if (filter == Filter::Calmora)
        return FromTable(calmora::kSmoothingParameterTable);
    return FromTable(acutix::kSharpenParameterTable);
}

// Booleans and enumerations also have the Integer kind, so they are tested before it; otherwise an
// enumeration would be written as its number.
std::string Assignment(const FilterArgument& argument, double value)
{
    // Needed ahead of the boolean case: NaN compares unequal to 0 and would come out as true.
    if (!std::isfinite(value))
        throw filterhost::HostError(argument.name + " takes a finite number");
    std::string text;
    if (argument.boolean) {
        text = value != 0 ? "true" : "false";
    } else if (!argument.enumNames.empty()) {
        // With three names 0, 1 and 2 pass, while -1, 3 and 1.5 are refused. The check precedes
        // the conversion to an index below.
        if (value < 0 || value >= double(argument.enumNames.size()) || value != std::floor(value))
            throw filterhost::HostError(argument.name + " takes 0 … " + std::to_string(argument.enumNames.size() - 1));
        text = argument.enumNames[size_t(value)];
    } else if (argument.kind == ArgumentKind::Integer) {
        text = std::to_string(int32_t(value));
    } else {
        text = NumberText(value);
    }
    return argument.terminologyName + "=" + text;
}

} // namespace gimpfilter
