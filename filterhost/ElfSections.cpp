#include "filterhost/ElfSections.h"

#include <elf.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "filterhost/HostError.h"

namespace filterhost {
namespace {

// Bounds of [offset, offset + size) within a file of fileSize bytes, safe against overflow.
bool Within(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    // Subtracts instead of adding: with a file of 100 bytes, offset 90 and size 2^64 - 1, the sum
    // would wrap to 89 and seem to fit, while here the size is compared with 10.
    return offset <= fileSize && size <= fileSize - offset;
}

// Copies instead of casting the pointer, as a file offset need not be aligned for T. The caller
// must have checked that sizeof(T) bytes exist at the offset.
template <class T>
T ReadAt(const std::vector<uint8_t>& bytes, uint64_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

} // namespace

ElfSections::ElfSections(std::vector<uint8_t> bytes, std::string name)
    : m_Bytes(std::move(bytes)), m_sName(std::move(name))
{
    auto fail = [this](const std::string& what) { throw HostError(m_sName + ": " + what); };
    const uint64_t fileSize = m_Bytes.size();
    if (fileSize < sizeof(Elf64_Ehdr) || std::memcmp(m_Bytes.data(), ELFMAG, SELFMAG) != 0)
        fail("not an ELF file");
    if (m_Bytes[EI_CLASS] != ELFCLASS64 || m_Bytes[EI_DATA] != ELFDATA2LSB)
        fail("not a 64-bit little-endian ELF file");
    const auto header = ReadAt<Elf64_Ehdr>(m_Bytes, 0);
    if (header.e_shoff == 0)
        return; // no section table: no sections
    if (header.e_shentsize < sizeof(Elf64_Shdr))
        fail("section header entries of " + std::to_string(header.e_shentsize) + " bytes are too small");
    // Only the first entry is checked at this point, because it may be needed to learn how many
    // there are.
    if (!Within(header.e_shoff, sizeof(Elf64_Shdr), fileSize))
        fail("the section table lies outside the file");

    // Counts that overflow the header's fields live in section 0.
    const auto first = ReadAt<Elf64_Shdr>(m_Bytes, header.e_shoff);
    uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    uint64_t names = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    // Dividing avoids an overflow in count times entry size. With 128 bytes left from the table's
    // start and entries of 64 bytes, at most 2 entries pass.
    if (count > (fileSize - header.e_shoff) / header.e_shentsize)
        fail("the section table (" + std::to_string(count) + " entries) runs past the end of the file");
    // Without a name table no section can be looked up, so the list stays empty and Find returns
    // nullopt.
    if (header.e_shstrndx == SHN_UNDEF)
        return;
    if (names >= count)
        fail("the section name table index " + std::to_string(names) + " is out of range");

    const auto nameTable = ReadAt<Elf64_Shdr>(m_Bytes, header.e_shoff + names * header.e_shentsize);
    if (nameTable.sh_type == SHT_NOBITS || !Within(nameTable.sh_offset, nameTable.sh_size, fileSize))
        fail("the section name table lies outside the file");

    for (uint64_t i = 0; i < count; ++i) {
        const auto sh = ReadAt<Elf64_Shdr>(m_Bytes, header.e_shoff + i * header.e_shentsize);
        if (sh.sh_name >= nameTable.sh_size)
            fail("section " + std::to_string(i) + " has its name outside the name table");
        const char* start = reinterpret_cast<const char*>(m_Bytes.data() + nameTable.sh_offset + sh.sh_name);
        const size_t room = nameTable.sh_size - sh.sh_name;
        const size_t length = strnlen(start, room);
        // strnlen stops at the end of the name table; reaching it means no terminator was found.
        if (length == room)
            fail("section " + std::to_string(i) + " has an unterminated name");
        Section section;
        section.name.assign(start, length);
        section.offset = sh.sh_offset;
        section.size = sh.sh_size;
        section.hasBytes = sh.sh_type != SHT_NOBITS;
        // SHT_NULL entries are let through because section 0 may hold the real entry count in its
        // size field, which is no extent in the file. Find repeats the check for them.
        if (section.hasBytes && sh.sh_type != SHT_NULL && !Within(sh.sh_offset, sh.sh_size, fileSize))
            fail("section \"" + section.name + "\" lies outside the file");
        m_Sections.push_back(std::move(section));
    }
}

ElfSections ElfSections::FromFile(const std::string& path)
{
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw HostError(path + ": " + (errno ? std::strerror(errno) : "cannot open the file"));
    // In one read where the size is known (a plug-in is megabytes, too many for a byte at a time).
    std::vector<uint8_t> bytes;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0 && in) {
        bytes.resize(size_t(size));
        in.read(reinterpret_cast<char*>(bytes.data()), size);
        bytes.resize(size_t(in.gcount()));
        in.clear(in.rdstate() & ~(std::ios::failbit | std::ios::eofbit)); // a file that shrank meanwhile
    } else {
        in.clear();
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (in.bad())
        throw HostError(path + ": cannot read the file");
    return ElfSections(std::move(bytes), path);
}

std::optional<std::vector<uint8_t>> ElfSections::Find(const std::string& sectionName) const
{
    for (const Section& s : m_Sections) {
        // Unnamed sections never match, not even an empty sectionName. Among sections of the same
        // name the first one wins.
        if (s.name != sectionName || s.name.empty())
            continue;
        // The section exists but has no bytes in the file: an empty vector, distinct from the
        // nullopt for an absent one.
        if (!s.hasBytes)
            return std::vector<uint8_t>();
        if (!Within(s.offset, s.size, m_Bytes.size()))
            throw HostError(m_sName + ": section \"" + s.name + "\" lies outside the file");
        return std::vector<uint8_t>(m_Bytes.begin() + static_cast<ptrdiff_t>(s.offset),
                                    m_Bytes.begin() + static_cast<ptrdiff_t>(s.offset + s.size));
    }
    return std::nullopt;
}

} // namespace filterhost
