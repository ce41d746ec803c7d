// FilterArguments: a filter's scripted parameters as procedure arguments of the GIMP plug-in, as the
// plug-in file describes them — one per recorded key of its parameter descriptions, in their order,
// named and typed by its terminology — and their values turned into the name=value assignments
// filterhost applies to a descriptor.
#pragma once

#include <string>
#include <vector>

#include "filterhost/Descriptor.h"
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
    // In the argument's own unit (percent for fractions), as the plug-in's dialog limits them; the
    // limits of the type where the dialog sets none.
    double defaultValue = 0;
    double minimum = 0;
    double maximum = 0;
    std::string negatedTerminologyName; // "normalize": the key that carries values not above 0
};

enum class Filter { Calmora, Acutix };

// Throws filterhost::HostError naming the file when a described key is missing from its terminology
// or has a type no argument can take.
std::vector<FilterArgument> ArgumentsOf(const filterhost::PluginInfo& plugin);

// "initial gaussian=1.5"; enumerations by name, booleans as true or false. Throws
// filterhost::HostError naming the argument for an enumeration index out of range or a value that
// is not finite.
std::string Assignment(const FilterArgument& argument, double value);

// The argument's value in a descriptor the plug-in handed back (enumerations as their index,
// booleans as 0 or 1); the default when the descriptor leaves the key out.
double ValueIn(const FilterArgument& argument, const filterhost::Descriptor& descriptor,
               const TerminologyInfo& terminology);

} // namespace gimpfilter
