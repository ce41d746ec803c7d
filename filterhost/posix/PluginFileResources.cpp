#include "filterhost/PluginFileResources.h"

#include "filterhost/ElfSections.h"
#include "host/PluginResources.h"

namespace filterhost {

struct PluginFileResources::Parts {
    ElfSections sections;
};

PluginFileResources::PluginFileResources(const std::string& path)
    : m_pParts(std::make_unique<Parts>(Parts{ElfSections::FromFile(path)}))
{
}

PluginFileResources::~PluginFileResources() = default;

std::optional<std::vector<uint8_t>> PluginFileResources::Pipl() const
{
    return m_pParts->sections.Find(kPiplSectionName);
}

// An ELF plug-in has one terminology section, whatever id its property list gives.
std::optional<std::vector<uint8_t>> PluginFileResources::Terminology(int32_t) const
{
    return m_pParts->sections.Find(kTerminologySectionName);
}

std::string PluginFileResources::PiplName() { return std::string("\"") + kPiplSectionName + "\" section"; }

std::string PluginFileResources::TerminologyName(int32_t)
{
    return std::string("\"") + kTerminologySectionName + "\" section";
}

} // namespace filterhost
