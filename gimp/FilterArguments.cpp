#include "gimp/FilterArguments.h"

#include <charconv>
#include <cmath>
#include <limits>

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

// A single-precision value in the argument's unit, without the float's tail: 0.7 in percent is 70,
// not 70.0000047.
double InUnit(float value, double scale)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, double(value) * scale, std::chars_format::general, 7);
    double shown = 0;
    std::from_chars(text, written.ptr, shown);
    return shown;
}

} // namespace

std::vector<FilterArgument> ArgumentsOf(const filterhost::PluginInfo& plugin)
{
    std::vector<FilterArgument> arguments;
    const std::vector<ParameterDescription>& descriptions = plugin.pipl.parameters;
    for (size_t at = 0; at < descriptions.size(); ++at) {
        const ParameterDescription& d = descriptions[at];
        // The plug-in's own settings are not procedure arguments, nor is the negated form of a key.
        if (!d.Recorded() || d.Negated())
            continue;
        const TerminologyParameter* p = plugin.terminology.FindParameterByKey(d.key);
        if (!p)
            throw filterhost::HostError(plugin.path + ": the terminology names no key \"" + plist::FourCCText(d.key) +
                                        "\"");
        FilterArgument argument;
        argument.name = d.shellName;
        argument.terminologyName = p->name;
        // The entry after a key carries its values not above 0, negated.
        if (at + 1 < descriptions.size() && descriptions[at + 1].Negated())
            if (const TerminologyParameter* n = plugin.terminology.FindParameterByKey(descriptions[at + 1].key))
                argument.negatedTerminologyName = n->name;
        std::string description = p->description;
        double scale = 1;
        if (p->type == plist::FourCC("doub")) {
            if (d.Percent()) {
                scale = 100; // scripts give percent, as an action holds it
                description += ", in percent";
            }
        } else if (p->type == plist::FourCC("long")) {
            argument.kind = ArgumentKind::Integer;
        } else if (p->type == plist::FourCC("bool")) {
            argument.kind = ArgumentKind::Integer;
            argument.boolean = true;
            description += ", 0 or 1";
        } else if (const TerminologyEnum* e = plugin.terminology.FindEnumeration(p->type)) {
            argument.kind = ArgumentKind::Integer;
            description += ":";
            for (size_t i = 0; i < e->values.size(); ++i) {
                argument.enumNames.push_back(e->values[i].name);
                description += " " + std::to_string(i) + " " + e->values[i].name;
            }
        } else {
            throw filterhost::HostError(plugin.path + ": \"" + p->name + "\" has a type (" +
                                        plist::FourCCText(p->type) + ") no procedure argument can take");
        }
        const bool whole = argument.kind == ArgumentKind::Integer;
        const double lowest = whole ? double(std::numeric_limits<int32_t>::min())
                                    : -double(std::numeric_limits<float>::max());
        const double highest = whole ? double(std::numeric_limits<int32_t>::max())
                                     : double(std::numeric_limits<float>::max());
        argument.defaultValue = InUnit(d.defaultValue, scale);
        argument.minimum = d.HasMinimum() ? InUnit(d.minimum, scale) : lowest;
        argument.maximum = d.HasMaximum() ? InUnit(d.maximum, scale) : highest;
        if (argument.boolean) {
            argument.minimum = 0;
            argument.maximum = 1;
        } else if (!argument.enumNames.empty()) {
            argument.minimum = 0;
            argument.maximum = double(argument.enumNames.size() - 1);
        }
        description += " (default " + NumberText(argument.defaultValue) + ")";
        argument.description = description;
        arguments.push_back(std::move(argument));
    }
    return arguments;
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

double ValueIn(const FilterArgument& argument, const filterhost::Descriptor& descriptor,
               const TerminologyInfo& terminology)
{
    const filterhost::DescriptorValue* value = nullptr;
    double sign = 1;
    for (const TerminologyParameter& p : terminology.parameters) {
        if (p.name == argument.terminologyName && descriptor.Find(p.key)) {
            value = descriptor.Find(p.key);
        } else if (!argument.negatedTerminologyName.empty() && p.name == argument.negatedTerminologyName &&
                   descriptor.Find(p.key)) {
            value = descriptor.Find(p.key);
            sign = -1;
        }
    }
    if (!value)
        return argument.defaultValue;
    switch (value->type) {
    case filterhost::ValueType::Float:
    case filterhost::ValueType::UnitFloat:
        return sign * value->number;
    case filterhost::ValueType::Integer:
        return sign * value->integer;
    case filterhost::ValueType::Boolean:
        return value->boolean ? 1 : 0;
    case filterhost::ValueType::Enumerated:
        if (const TerminologyEnum* e = terminology.FindEnumeration(value->enumType))
            for (const TerminologyEnumValue& v : e->values)
                if (v.id == value->enumValue)
                    for (size_t i = 0; i < argument.enumNames.size(); ++i)
                        if (argument.enumNames[i] == v.name)
                            return double(i);
        break;
    }
    return argument.defaultValue;
}

} // namespace gimpfilter
