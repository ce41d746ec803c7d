// PluginFileResources: the property list and the terminology a plug-in file carries, read without
// running its code: named ELF sections on Linux, PE resources on Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace filterhost {

class PluginFileResources {
public:
    // Throws HostError naming the path when the file cannot be read as a plug-in file.
    explicit PluginFileResources(const std::string& path);
    ~PluginFileResources();
    PluginFileResources(const PluginFileResources&) = delete;
    PluginFileResources& operator=(const PluginFileResources&) = delete;

    // nullopt when the file has none.
    std::optional<std::vector<uint8_t>> Pipl() const;
    // The terminology the property list names by its resource id.
    std::optional<std::vector<uint8_t>> Terminology(int32_t resourceId) const;

    // How the file's resources are named in messages ("\"plugin_pipl\" section").
    static std::string PiplName();
    static std::string TerminologyName(int32_t resourceId);

private:
    struct Parts;
    std::unique_ptr<Parts> m_pParts;
};

} // namespace filterhost
