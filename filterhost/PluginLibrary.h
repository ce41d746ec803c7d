// PluginLibrary: a plug-in file loaded for calling, and its PluginMain; unloaded on destruction.
#pragma once

#include <string>

#include "host/HostInterface.h"

namespace filterhost {

class PluginLibrary {
public:
    // Throws HostError naming the file when it cannot be loaded or has no entry point.
    PluginLibrary(const std::string& path, const std::string& entryPoint);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    PluginMainProc Entry() const { return m_pEntry; }

private:
    void* m_pHandle = nullptr;
    PluginMainProc m_pEntry = nullptr;
};

} // namespace filterhost
