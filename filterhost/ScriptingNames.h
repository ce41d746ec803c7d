// Scripting names: `name=value` on the command line through a plug-in's terminology. Numbers are
// given as an action holds them (percent parameters in percent), enumerations by their value
// names, booleans as true or false; parsed with std::from_chars, whatever the locale.
#pragma once

#include <string>

#include "filterhost/Descriptor.h"
#include "host/PluginResources.h"

namespace filterhost {

// Puts the assignment's key into descriptor. Throws HostError naming the name (or the whole
// argument) for an unknown name or a value of the wrong type.
void ApplyAssignment(const std::string& assignment, const TerminologyInfo& terminology, Descriptor& descriptor);

// Checks that every key of a descriptor (from an action file) is one of the terminology's, with a
// value of its type. Throws HostError starting with where.
void CheckAgainstTerminology(const Descriptor& descriptor, const TerminologyInfo& terminology,
                             const std::string& where);

} // namespace filterhost
