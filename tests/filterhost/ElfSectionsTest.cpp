// The ELF section reader on a real plug-in and on files damaged at each offset it trusts.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "PngFixtures.h"
#include "filterhost/ElfSections.h"
#include "filterhost/HostError.h"
#include "host/PluginResources.h"

namespace {

using filterhost::ElfSections;

std::vector<uint8_t> Plugin() { return fixtures::ReadFile(PLUGIN_FOLDER "/Calmora.8bf"); }

TEST(ElfSections, FindsThePluginsResourceSections)
{
    const ElfSections sections(Plugin(), "Calmora.8bf");
    const auto pipl = sections.Find(kPiplSectionName);
    ASSERT_TRUE(pipl.has_value());
    EXPECT_EQ(DecodePipl(*pipl).name, "Calmora...");
    EXPECT_FALSE(sections.Find("no_such_section").has_value());
}

// The sections hold exactly the resources' bytes, as a resource compiler gets them for a Windows
// build: nothing added by the linker, nothing cut.
TEST(ElfSections, HoldTheBytesTheRawResourcesHave)
{
    // A folder of this process's own: the build folders' test runs may run at the same time.
    const std::string folder = fixtures::TempFolder("raw-resources");
    for (const auto& [plugin, file] : {std::pair{"calmora", "Calmora.8bf"}, std::pair{"acutix", "Acutix.8bf"}}) {
        const std::string pipl = folder + "/" + plugin + ".pipl", aete = folder + "/" + plugin + ".aete";
        const std::string command = std::string(EMBED_RESOURCES_PATH) + " --raw " + plugin + " " + pipl + " " + aete;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const ElfSections sections(fixtures::ReadFile(std::string(PLUGIN_FOLDER) + "/" + file), file);
        EXPECT_EQ(sections.Find(kPiplSectionName), fixtures::ReadFile(pipl)) << file;
        EXPECT_EQ(sections.Find(kTerminologySectionName), fixtures::ReadFile(aete)) << file;
    }
    std::filesystem::remove_all(folder);
}

// Copies byte by byte because the offset need not be aligned for T. Callers name T explicitly,
// since the width decides how many bytes of the header are overwritten.
template <class T>
void Poke(std::vector<uint8_t>& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST(ElfSections, DamagedHeadersAreRefusedNotFollowed)
{
    const std::vector<uint8_t> good = Plugin();
    Elf64_Ehdr header;
    std::memcpy(&header, good.data(), sizeof header);
    const size_t table = header.e_shoff;
    // Offset of the header entry that describes the section name table: the table's start plus
    // index times entry size.
    const size_t names = table + size_t(header.e_shstrndx) * header.e_shentsize;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // An Elf64_Ehdr takes 64 bytes, so 40 cut it short.
    cases.push_back({"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 40)});
    // With entries of 64 bytes, 100 bytes hold the first section header and only part of the
    // second.
    cases.push_back({"truncated section table", std::vector<uint8_t>(good.begin(), good.begin() + long(table) + 100)});
    // Each case damages its own copy of the good file in one place, so a refusal can be traced to
    // that field.
    auto damaged = [&](const char* what, auto poke) {
        std::vector<uint8_t> bytes = good;
        poke(bytes);
        cases.push_back({what, std::move(bytes)});
    };
    damaged("not ELF", [](auto& b) { b[1] = 'X'; });
    damaged("32-bit", [](auto& b) { b[EI_CLASS] = ELFCLASS32; });
    damaged("table offset beyond the file",
            [&](auto& b) { Poke<uint64_t>(b, offsetof(Elf64_Ehdr, e_shoff), uint64_t(1) << 62); });
    // The offset is 2^64 - 9: adding the table's size overflows to a small number, which a check
    // of the form offset + size <= file size would accept.
    damaged("table offset wraps", [&](auto& b) { Poke<uint64_t>(b, offsetof(Elf64_Ehdr, e_shoff), ~uint64_t(0) - 8); });
    damaged("entry size too small", [&](auto& b) { Poke<uint16_t>(b, offsetof(Elf64_Ehdr, e_shentsize), 8); });
    // 0xfff0 is 65520 entries, at 64 bytes each more than 4 million bytes of table.
    damaged("too many sections", [&](auto& b) { Poke<uint16_t>(b, offsetof(Elf64_Ehdr, e_shnum), 0xfff0); });
    // Indexes start at 0, so the section count itself is the first invalid one.
    damaged("name table index out of range",
            [&](auto& b) { Poke<uint16_t>(b, offsetof(Elf64_Ehdr, e_shstrndx), header.e_shnum); });
    damaged("name table beyond the file",
            [&](auto& b) { Poke<uint64_t>(b, names + offsetof(Elf64_Shdr, sh_offset), good.size()); });
    // Added to the offset, this size wraps round to one less than the offset.
    damaged("name table size wraps",
            [&](auto& b) { Poke<uint64_t>(b, names + offsetof(Elf64_Shdr, sh_size), ~uint64_t(0)); });
    // The entry just after the first is changed, because section 0 is the reserved null section in
    // ELF.
    damaged("section name beyond its table", [&](auto& b) {
        Poke<uint32_t>(b, table + header.e_shentsize + offsetof(Elf64_Shdr, sh_name), 0x7fffffff);
    });
    damaged("section data beyond the file", [&](auto& b) {
        Poke<uint64_t>(b, table + header.e_shentsize + offsetof(Elf64_Shdr, sh_size), good.size());
    });

    for (const Case& c : cases) {
        try {
            const ElfSections sections(c.bytes, "bad.8bf");
            // Some damage may show only in the search, so both the construction and Find stand
            // inside the try.
            sections.Find(kPiplSectionName);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const filterhost::HostError& e) {
            // The message has to start with the file's name as it was given. An exception of
            // another type is not caught here and fails the test.
            EXPECT_EQ(std::string(e.what()).rfind("bad.8bf: ", 0), 0u) << c.what << ": " << e.what();
        }
    }
}

} // namespace
