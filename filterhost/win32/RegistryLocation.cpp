#include <cstdlib>

#include "filterhost/Registry.h"

namespace filterhost {

// The user's roaming application data, as Windows programs keep their settings.
std::string DefaultRegistryPath()
{
    const char* appData = std::getenv("APPDATA");
    if (!appData || !appData[0])
        return {};
    return std::string(appData) + "\\filterhost\\registry.json";
}

std::string NoRegistryPlace() { return "APPDATA is not set"; }

} // namespace filterhost
