// What a plug-in file says about each of its scripting keys, in the forms the command line takes:
// the terminology's name and type together with the plug-in's parameter descriptions (default,
// unit, percent scaling).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filterhost/Descriptor.h"

#include "filterhost/PluginCatalog.h"

namespace filterhost {

struct ParameterFact {
    std::string unit;         // "pixels", "percent", "degrees", or empty
    std::string defaultValue; // as name=value writes it
};

// nullopt for a key the plug-in describes no default for.
std::optional<ParameterFact> FindParameterFact(const PluginInfo& plugin, uint32_t key);

// The name=value that gives key the value, value in the plug-in record's units (a fraction for a
// percent key, the position for an enumeration): the terminology's name, percent keys in percent,
// booleans as true or false, enumerations by value name. Throws HostError for a key the terminology
// does not name or an enumeration position it does not have.
std::string AssignmentFor(const PluginInfo& plugin, uint32_t key, double value);

// Every parameter a descriptor can record, in the order the plug-in describes them, as name=value
// with the terminology's names: the value the descriptor holds (a field with a negated key under
// whichever of the two keys it holds), else the plug-in's default. What a recorded run used.
std::vector<std::string> RecordedAssignments(const PluginInfo& plugin, const Descriptor& recorded);

} // namespace filterhost
