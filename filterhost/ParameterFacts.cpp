#include "filterhost/ParameterFacts.h"

#include <charconv>
#include <cmath>

#include "filterhost/Descriptor.h"
#include "filterhost/HostError.h"

namespace filterhost {
namespace {

// Shortest text of the single-precision value, as the plug-in holds it (0.7 × 100 prints 70).
std::string Number(float v)
{
    char text[32];
    // to_chars writes no terminating zero, so the string is built up to the end pointer it
    // returns.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// A fraction shown as the percent a user types: 0.3 is 30, not the 30.000002 that the product of the
// two single-precision numbers prints; six significant digits are more than any plug-in holds.
std::string Percent(float fraction)
{
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<double>(fraction) * 100.0,
                                         std::chars_format::general, 6);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string UnitName(uint32_t unit)
{
    if (unit == FourCC("#Pxl"))
        return "pixels";
    if (unit == FourCC("#Ang"))
        return "degrees";
    if (unit == FourCC("#Prc"))
        return "percent";
    return "";
}

// The enumeration value at a position of the record, or null.
const TerminologyEnumValue* EnumValueAt(const TerminologyInfo& terminology, uint32_t type, double position)
{
    const TerminologyEnum* e = terminology.FindEnumeration(type);
    if (!e || !(position >= 0) || position >= double(e->values.size()) || position != std::floor(position))
        return nullptr;
    return &e->values[size_t(position)];
}

} // namespace

std::optional<ParameterFact> FindParameterFact(const PluginInfo& plugin, uint32_t key)
{
    const ParameterDescription* d = FindParameterDescription(plugin.pipl.parameters, key);
    const TerminologyParameter* p = plugin.terminology.FindParameterByKey(key);
    if (!d || !p)
        return std::nullopt;
    ParameterFact fact;
    fact.unit = UnitName(d->unit);
    if (p->type == FourCC("doub"))
        fact.defaultValue = d->Percent() ? Percent(d->defaultValue) : Number(d->defaultValue);
    else if (p->type == FourCC("bool"))
        fact.defaultValue = d->defaultValue != 0 ? "true" : "false";
    else if (const TerminologyEnumValue* v = EnumValueAt(plugin.terminology, p->type, d->defaultValue))
        fact.defaultValue = v->name;
    else
        fact.defaultValue = Number(d->defaultValue);
    return fact;
}

std::string AssignmentFor(const PluginInfo& plugin, uint32_t key, double value)
{
    const TerminologyParameter* p = plugin.terminology.FindParameterByKey(key);
    if (!p)
        throw HostError(plugin.path + ": the terminology names no key \"" + FourCCText(key) + "\"");
    const std::string prefix = p->name + "=";
    if (p->type == FourCC("bool"))
        return prefix + (value != 0 ? "true" : "false");
    if (p->type == FourCC("long"))
        return prefix + std::to_string(static_cast<int32_t>(value));
    if (p->type == FourCC("doub")) {
        const ParameterDescription* d = FindParameterDescription(plugin.pipl.parameters, key);
        const double scale = d && d->Percent() ? 100.0 : 1.0;
        return prefix + Number(static_cast<float>(value * scale));
    }
    if (const TerminologyEnumValue* v = EnumValueAt(plugin.terminology, p->type, value))
        return prefix + v->name;
    throw HostError(plugin.path + ": \"" + p->name + "\" has no value " + Number(static_cast<float>(value)));
}

std::vector<std::string> RecordedAssignments(const PluginInfo& plugin, const Descriptor& recorded)
{
    std::vector<std::string> assignments;
    const std::vector<ParameterDescription>& descriptions = plugin.pipl.parameters;
    for (size_t at = 0; at < descriptions.size(); ++at) {
        const ParameterDescription& d = descriptions[at];
        if (!d.Recorded() || d.Negated())
            continue;
        uint32_t key = d.key;
        const DescriptorValue* value = recorded.Find(key);
        if (!value && at + 1 < descriptions.size() && descriptions[at + 1].Negated())
            if ((value = recorded.Find(descriptions[at + 1].key)) != nullptr)
                key = descriptions[at + 1].key;
        if (!value) {
            // As the plug-in holds its default (under the key a positive value takes).
            assignments.push_back(AssignmentFor(plugin, d.key, d.defaultValue));
            continue;
        }
        const TerminologyParameter* p = plugin.terminology.FindParameterByKey(key);
        if (!p)
            throw HostError(plugin.path + ": the terminology names no key \"" + FourCCText(key) + "\"");
        std::string text;
        if (value->type == ValueType::Boolean) {
            text = value->boolean ? "true" : "false";
        } else if (value->type == ValueType::Integer) {
            text = std::to_string(value->integer);
        } else if (value->type == ValueType::Enumerated) {
            const TerminologyEnum* e = plugin.terminology.FindEnumeration(p->type);
            text = "?";
            if (e)
                for (const TerminologyEnumValue& v : e->values)
                    if (v.id == value->enumValue)
                        text = v.name;
        } else {
            text = Number(static_cast<float>(value->number)); // as the action holds it: percent in percent
        }
        assignments.push_back(p->name + "=" + text);
    }
    return assignments;
}

} // namespace filterhost
