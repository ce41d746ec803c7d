// FilterArguments: a filter's scripted parameters as procedure arguments of the GIMP plug-in — one
// per scripted row of the engine's parameter table, in key order — and their values turned into the
// name=value assignments filterhost applies to a descriptor.
#pragma once

#include <string>
#include <vector>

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

std::vector<FilterArgument> ArgumentsOf(Filter filter);

// "initial gaussian=1.5"; enumerations by name, booleans as true or false. Throws
// filterhost::HostError naming the argument for an enumeration index out of range or a value that
// is not finite.
std::string Assignment(const FilterArgument& argument, double value);

} // namespace gimpfilter
