#include "filterhost/PluginLibrary.h"

#include <dlfcn.h>

#include "filterhost/HostError.h"

namespace filterhost {

PluginLibrary::PluginLibrary(const std::string& path, const std::string& entryPoint)
{
    // RTLD_LOCAL: two plug-ins never bind to each other's copies of the shared code. RTLD_NODELETE:
    // the code stays mapped after dlclose, as in a host that keeps its plug-ins for its session;
    // statics a plug-in never destroys (its kept large blocks) then stay reachable instead of
    // turning into leaks.
    m_pHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_pHandle) {
        const char* error = dlerror();
        throw HostError(path + ": cannot load the plug-in: " + (error ? error : "unknown error"));
    }
    m_pEntry = reinterpret_cast<PluginMainProc>(dlsym(m_pHandle, entryPoint.c_str()));
    if (!m_pEntry) {
        dlclose(m_pHandle);
        throw HostError(path + ": the plug-in has no entry point \"" + entryPoint + "\"");
    }
}

PluginLibrary::~PluginLibrary() { dlclose(m_pHandle); }

} // namespace filterhost
