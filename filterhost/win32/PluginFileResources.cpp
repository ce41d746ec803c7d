#include "filterhost/PluginFileResources.h"

#include <windows.h>

#include <filesystem>

#include "common/SystemErrorText.h"
#include "filterhost/HostError.h"

namespace filterhost {
namespace {

constexpr int kPiplResourceId = 16000;

// The module's resources only: mapped as data, none of its code runs (not even its DllMain).
HMODULE LoadAsData(const std::string& path)
{
    const HMODULE module = LoadLibraryExW(std::filesystem::path(path).c_str(), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        throw HostError(path + ": not a filter plug-in (" + SystemErrorText(LastSystemError()) + ")");
    return module;
}

std::optional<std::vector<uint8_t>> ResourceBytes(HMODULE module, int id, const char* type)
{
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!found)
        return std::nullopt;
    const HGLOBAL loaded = LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const auto* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (!bytes)
        return std::nullopt;
    return std::vector<uint8_t>(bytes, bytes + size);
}

} // namespace

struct PluginFileResources::Parts {
    HMODULE module = nullptr;
    ~Parts() { FreeLibrary(module); }
};

PluginFileResources::PluginFileResources(const std::string& path) : m_pParts(std::make_unique<Parts>())
{
    m_pParts->module = LoadAsData(path);
}

PluginFileResources::~PluginFileResources() = default;

std::optional<std::vector<uint8_t>> PluginFileResources::Pipl() const
{
    return ResourceBytes(m_pParts->module, kPiplResourceId, "PiPL");
}

std::optional<std::vector<uint8_t>> PluginFileResources::Terminology(int32_t resourceId) const
{
    return ResourceBytes(m_pParts->module, resourceId, "AETE");
}

std::string PluginFileResources::PiplName() { return "\"PiPL\" resource " + std::to_string(kPiplResourceId); }

std::string PluginFileResources::TerminologyName(int32_t resourceId)
{
    return "\"AETE\" resource " + std::to_string(resourceId);
}

} // namespace filterhost
