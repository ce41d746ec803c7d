// ElfSections: the named sections of an ELF file (a plug-in), read from the file's bytes without
// loading or running it. Every offset, size and index read from the file is checked against the
// file before use; a damaged file throws HostError naming it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace filterhost {

class ElfSections {
public:
    // name is the file's name in messages.
    ElfSections(std::vector<uint8_t> bytes, std::string name);
    static ElfSections FromFile(const std::string& path);

    // The section's bytes; nullopt when there is no section of that name.
    std::optional<std::vector<uint8_t>> Find(const std::string& sectionName) const;

private:
    struct Section {
        std::string name;
        uint64_t offset = 0;
        uint64_t size = 0;
        bool hasBytes = true; // SHT_NOBITS sections occupy no file space
    };

    std::vector<uint8_t> m_Bytes;
    std::string m_sName;
    std::vector<Section> m_Sections;
};

} // namespace filterhost
