#include "gimp/FilterArguments.h"

#include <charconv>
#include <cmath>

#include "filterhost/HostError.h"

namespace gimpfilter {
namespace {

std::string NumberText(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

std::vector<FilterArgument> ArgumentsOf(const filterhost::PluginInfo& plugin)
{
    std::vector<FilterArgument> arguments;
    for (const ParameterDescription& d : plugin.pipl.parameters) {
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
        std::string description = p->description;
        double shown = d.defaultValue;
        if (p->type == plist::FourCC("doub")) {
            if (d.Percent()) {
                shown *= 100.0; // scripts give percent, as an action holds it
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
        description += " (default " + NumberText(float(shown)) + ")";
        argument.description = description;
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string Assignment(const FilterArgument& argument, double value)
{
    if (!std::isfinite(value))
        throw filterhost::HostError(argument.name + " takes a finite number");
    std::string text;
    if (argument.boolean) {
        text = value != 0 ? "true" : "false";
    } else if (!argument.enumNames.empty()) {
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
