#include <cstdlib>

#include "filterhost/Registry.h"

namespace filterhost {

std::string DefaultRegistryPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return std::string(config) + "/filterhost/registry.json";
    const char* home = std::getenv("HOME");
    if (!home || !home[0])
        return {};
    return std::string(home) + "/.config/filterhost/registry.json";
}

std::string NoRegistryPlace() { return "neither XDG_CONFIG_HOME nor HOME is set"; }

} // namespace filterhost
