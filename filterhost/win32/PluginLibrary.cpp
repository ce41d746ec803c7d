#include "filterhost/PluginLibrary.h"

#include <windows.h>

#include <filesystem>

#include "common/SystemErrorText.h"
#include "filterhost/HostError.h"

namespace filterhost {

PluginLibrary::PluginLibrary(const std::string& path, const std::string& entryPoint)
{
    // The plug-in's own folder is searched for what it loads in turn, as for a host's plug-ins.
    // Without an error box: a file that cannot be loaded is reported here.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const HMODULE module = LoadLibraryExW(std::filesystem::absolute(path).c_str(), nullptr,
                                          LOAD_WITH_ALTERED_SEARCH_PATH);
    const int error = LastSystemError();
    SetErrorMode(previousMode);
    if (!module)
        throw HostError(path + ": cannot load the plug-in: " + SystemErrorText(error));
    m_pHandle = module;
    // Pinned: the code stays mapped after FreeLibrary, as in a host that keeps its plug-ins for its
    // session; statics a plug-in never destroys (its kept large blocks) then stay reachable, and
    // no thread it left behind runs into unmapped code.
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(module), &pinned);
    m_pEntry = reinterpret_cast<PluginMainProc>(reinterpret_cast<void*>(GetProcAddress(module, entryPoint.c_str())));
    if (!m_pEntry) {
        FreeLibrary(module);
        throw HostError(path + ": the plug-in has no entry point \"" + entryPoint + "\"");
    }
}

PluginLibrary::~PluginLibrary() { FreeLibrary(static_cast<HMODULE>(m_pHandle)); }

} // namespace filterhost
