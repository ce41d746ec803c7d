// FilterArguments: a filter's scripted parameters as procedure arguments of the GIMP plug-in, as the
// plug-in file describes them — one per recorded key of its parameter descriptions, in their order,
// named and typed by its terminology — and their values turned into the name=value assignments
// filterhost applies to a descriptor.
#pragma once

#include <string>
#include <vector>

#include "filterhost/PluginCatalog.h"

namespace gimpfilter {

enum class ArgumentKind { Float, Integer };

struct FilterArgument {
    std::string name;            // "initial-gaussian"
    std::string description;     // the terminology's description, with the unit and default
    std::string terminologyName; // "initial gaussian"
    ArgumentKind kind = ArgumentKind::Float;
    std::vector<std::string> enumNames; // for enumerations: index → value name
    bool boolean = false;
};

enum class Filter { Calmora, Acutix };

// Throws filterhost::HostError naming the file when a described key is missing from its terminology
// or has a type no argument can take.
std::vector<FilterArgument> ArgumentsOf(const filterhost::PluginInfo& plugin);

// "initial gaussian=1.5"; enumerations by name, booleans as true or false. Throws
// filterhost::HostError naming the argument for an enumeration index out of range or a value that
// is not finite.
std::string Assignment(const FilterArgument& argument, double value);

} // namespace gimpfilter
