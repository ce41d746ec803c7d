// The unit and default of each scripting key of the plug-ins built with this host, as name=value
// takes them, from the engines' parameter tables (the terminology names a key's type only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace filterhost {

struct ParameterFact {
    std::string unit;         // "pixels", "percent", "degrees", or empty
    std::string defaultValue; // as name=value writes it
};

// nullopt for a plug-in or key these tables do not know.
std::optional<ParameterFact> FindParameterFact(const std::string& uuid, uint32_t key);

} // namespace filterhost
