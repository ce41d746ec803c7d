// Scripting names: `name=value` on the command line through a plug-in's terminology. Numbers are
// given as an action holds them (percent parameters in percent), enumerations by their value
// names, booleans as true or false; parsed with std::from_chars, whatever the locale.
#pragma once

#include <string>
#include <vector>

#include "filterhost/Descriptor.h"
#include "filterhost/PluginCatalog.h"
#include "host/PluginResources.h"

namespace filterhost {

// Puts the assignment's key into descriptor. The name is the terminology's or, with the plug-in's
// parameter descriptions, the shell-friendly one ("amount-plus"); a number outside the limits the
// dialog keeps is refused. Throws HostError naming the name (or the whole argument) for an unknown
// name, a value of the wrong type or out of its range.
void ApplyAssignment(const std::string& assignment, const TerminologyInfo& terminology, Descriptor& descriptor,
                     const std::vector<ParameterDescription>* descriptions = nullptr);
// The same with everything the plug-in file says.
void ApplyAssignment(const std::string& assignment, const PluginInfo& plugin, Descriptor& descriptor);

// The assignments of base with those of overrides in their place (by the key they name), each
// written with the shell-friendly name where the plug-in file gives one: what to type again.
std::vector<std::string> MergedAssignments(const std::vector<std::string>& base,
                                           const std::vector<std::string>& overrides, const PluginInfo& plugin);

// The dialog's limits as name=value gives them ("0 … 100"), or empty.
std::string LimitsText(const ParameterDescription& description);

// Checks that every key of a descriptor (from an action file) is one of the terminology's, with a
// value of its type. Throws HostError starting with where.
void CheckAgainstTerminology(const Descriptor& descriptor, const TerminologyInfo& terminology,
                             const std::string& where);

} // namespace filterhost
