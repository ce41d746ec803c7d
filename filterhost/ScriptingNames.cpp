#include "filterhost/ScriptingNames.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "filterhost/HostError.h"

namespace filterhost {
namespace {

// Ignores case. The casts are needed because std::tolower is undefined for negative char values,
// which bytes above 127 can be.
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string ValueNames(const TerminologyEnum& e)
{
    std::string names;
    for (const TerminologyEnumValue& v : e.values)
        names += (names.empty() ? "" : ", ") + v.name;
    return names;
}

// Null when no parameter has the key.
const TerminologyParameter* FindByKey(const TerminologyInfo& terminology, uint32_t key)
{
    for (const TerminologyParameter& p : terminology.parameters)
        if (p.key == key)
            return &p;
    return nullptr;
}

} // namespace

// The dialog's limits of a number, in the units name=value gives it; empty when it has none.
std::string RangeText(const ParameterDescription& d, double scale)
{
    auto number = [scale](float v) {
        char text[32];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<double>(v) * scale,
                                             std::chars_format::general, 6);
        return ec == std::errc() ? std::string(text, end) : std::string("?");
    };
    if (d.HasMinimum() && d.HasMaximum())
        return number(d.minimum) + " … " + number(d.maximum);
    if (d.HasMinimum())
        return number(d.minimum) + " or more";
    if (d.HasMaximum())
        return number(d.maximum) + " or less";
    return "";
}

// Refuses a number outside the limits the plug-in's dialog keeps; compared in the single precision
// the plug-in holds, so that a limit typed as printed is inside.
void CheckLimits(const ParameterDescription* d, double value, const std::string& name, const std::string& prefix)
{
    if (!d)
        return;
    const double scale = d->Percent() ? 100.0 : 1.0;
    const float held = static_cast<float>(value / scale);
    if ((d->HasMinimum() && held < d->minimum) || (d->HasMaximum() && held > d->maximum))
        throw HostError(prefix + "\"" + name + "\" takes " + RangeText(*d, scale) + (d->Percent() ? " (percent)" : ""));
}

std::string LimitsText(const ParameterDescription& description)
{
    return RangeText(description, description.Percent() ? 100.0 : 1.0);
}

void ApplyAssignment(const std::string& assignment, const PluginInfo& plugin, Descriptor& descriptor)
{
    ApplyAssignment(assignment, plugin.terminology, descriptor, &plugin.pipl.parameters);
}

void ApplyAssignment(const std::string& assignment, const TerminologyInfo& terminology, Descriptor& descriptor,
                     const std::vector<ParameterDescription>* descriptions)
{
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos)
        throw HostError("\"" + assignment + "\" is not of the form name=value");
    const std::string name = assignment.substr(0, equals);
    const std::string text = assignment.substr(equals + 1);
    const TerminologyParameter* parameter = nullptr;
    for (const TerminologyParameter& p : terminology.parameters)
        if (SameName(p.name, name))
            parameter = &p;
    if (!parameter && descriptions)
        for (const ParameterDescription& d : *descriptions)
            if (!d.shellName.empty() && SameName(d.shellName, name))
                parameter = FindByKey(terminology, d.key);
    if (!parameter) {
        std::string names;
        for (const TerminologyParameter& p : terminology.parameters)
            names += (names.empty() ? "" : ", ") + p.name;
        throw HostError("unknown name \"" + name + "\" (the plug-in knows: " + names + ")");
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const std::string prefix = name + "=" + text + ": ";
    if (parameter->type == FourCC("doub")) {
        double value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (text.empty() || ec != std::errc() || end != last || !std::isfinite(value))
            throw HostError(prefix + "\"" + name + "\" takes a number");
        CheckLimits(descriptions ? FindParameterDescription(*descriptions, parameter->key) : nullptr, value, name,
                    prefix);
        descriptor.Put(parameter->key, DescriptorValue::MakeFloat(value));
    } else if (parameter->type == FourCC("long")) {
        int32_t value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (text.empty() || ec != std::errc() || end != last)
            throw HostError(prefix + "\"" + name + "\" takes a whole number");
        CheckLimits(descriptions ? FindParameterDescription(*descriptions, parameter->key) : nullptr, value, name,
                    prefix);
        descriptor.Put(parameter->key, DescriptorValue::MakeInteger(value));
    } else if (parameter->type == FourCC("bool")) {
        if (text != "true" && text != "false")
            throw HostError(prefix + "\"" + name + "\" takes true or false");
        descriptor.Put(parameter->key, DescriptorValue::MakeBoolean(text == "true"));
    } else if (const TerminologyEnum* e = terminology.FindEnumeration(parameter->type)) {
        for (const TerminologyEnumValue& v : e->values) {
            if (SameName(v.name, text)) {
                descriptor.Put(parameter->key, DescriptorValue::MakeEnumerated(e->type, v.id));
                return;
            }
        }
        throw HostError(prefix + "\"" + name + "\" takes one of: " + ValueNames(*e));
    } else {
        throw HostError(prefix + "\"" + name + "\" has a type (" + FourCCText(parameter->type) +
                        ") that cannot be given on the command line");
    }
}

// Looks only at the items present: an empty descriptor passes, and a parameter left out is no
// error.
void CheckAgainstTerminology(const Descriptor& descriptor, const TerminologyInfo& terminology, const std::string& where)
{
    for (const DescriptorItem& item : descriptor.Items()) {
        const std::string key = "key \"" + FourCCText(item.key) + "\"";
        const TerminologyParameter* p = FindByKey(terminology, item.key);
        if (!p)
            throw HostError(where + ": " + key + " is not one of the plug-in's parameters");
        const std::string at = where + ": " + key + " (" + p->name + ")";
        const ValueType type = item.value.type;
        bool ok;
        if (p->type == FourCC("doub"))
            ok = type == ValueType::Float || type == ValueType::UnitFloat;
        else if (p->type == FourCC("long"))
            ok = type == ValueType::Integer;
        else if (p->type == FourCC("bool"))
            ok = type == ValueType::Boolean;
        else if (const TerminologyEnum* e = terminology.FindEnumeration(p->type)) {
            // Two tests for enumerations: the value must belong to the declared enumeration, and
            // then be one of its members. An unknown member gets its own message listing the valid
            // names, while a wrong enumeration falls through to the general type message.
            ok = type == ValueType::Enumerated && item.value.enumType == e->type;
            if (ok) {
                bool known = false;
                for (const TerminologyEnumValue& v : e->values)
                    known = known || v.id == item.value.enumValue;
                if (!known)
                    throw HostError(at + ": \"" + FourCCText(item.value.enumValue) + "\" is not one of " +
                                    ValueNames(*e));
            }
        } else
            ok = false;
        if (!ok)
            throw HostError(at + " holds a \"" + FourCCText(static_cast<uint32_t>(type)) +
                            "\" value; the plug-in declares \"" + FourCCText(p->type) + "\"");
    }
}

namespace {

// The key an assignment's name (terminology or shell-friendly) names, or 0.
uint32_t KeyOfAssignment(const std::string& assignment, const PluginInfo& plugin)
{
    const std::string name = assignment.substr(0, assignment.find('='));
    for (const TerminologyParameter& p : plugin.terminology.parameters)
        if (SameName(p.name, name))
            return p.key;
    for (const ParameterDescription& d : plugin.pipl.parameters)
        if (!d.shellName.empty() && SameName(d.shellName, name))
            return d.key;
    return 0;
}

} // namespace

std::vector<std::string> MergedAssignments(const std::vector<std::string>& base,
                                           const std::vector<std::string>& overrides, const PluginInfo& plugin)
{
    std::vector<std::pair<uint32_t, std::string>> merged;
    for (const std::vector<std::string>* list : {&base, &overrides})
        for (const std::string& assignment : *list) {
            const uint32_t key = KeyOfAssignment(assignment, plugin);
            const ParameterDescription* d = FindParameterDescription(plugin.pipl.parameters, key);
            const std::string value = assignment.substr(assignment.find('=') + 1);
            const std::string text = d && !d->shellName.empty() ? d->shellName + "=" + value : assignment;
            auto same = std::find_if(merged.begin(), merged.end(), [key](const auto& m) { return m.first == key; });
            if (key != 0 && same != merged.end())
                same->second = text;
            else
                merged.emplace_back(key, text);
        }
    std::vector<std::string> texts;
    for (auto& [key, text] : merged)
        texts.push_back(std::move(text));
    return texts;
}

} // namespace filterhost
