// The Windows plug-in files as a host loads them: one export, the resources a host reads without
// running plug-in code, nothing of ours left registered after a call, and a filter run through
// PluginMain (Calmora's with the 32-bit worker beside the file).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "host/PluginResources.h"
#include "host/TerminologyResource.h"
#include "plugins/PluginResourceValues.h"

namespace {

using PluginMainFunction = void (*)(int16_t, void*, intptr_t*, int16_t*);

struct Plugin {
    const char* path;
    const char* name;
    PiplInfo (*pipl)();
    TerminologyInfo (*terminology)();
};

const Plugin kPlugins[] = {
    {CALMORA_PLUGIN_PATH, "Calmora", CalmoraPipl, CalmoraTerminology},
    {ACUTIX_PLUGIN_PATH, "Acutix", AcutixPipl, AcutixTerminology},
};

std::vector<uint8_t> ResourceBytes(HMODULE module, int id, const char* type)
{
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!found)
        return {};
    const HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(module, found));
}

// The names in the module's export directory.
std::vector<std::string> ExportedNames(HMODULE module)
{
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    if (entry.Size == 0)
        return names;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + nameOffsets[i]));
    if (exports->NumberOfFunctions != exports->NumberOfNames)
        names.emplace_back("(unnamed exports)");
    return names;
}

LONG WINAPI HostsFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

class PluginFileTest : public testing::TestWithParam<Plugin> {
protected:
    void SetUp() override
    {
        m_hModule = LoadLibraryA(GetParam().path);
        ASSERT_NE(m_hModule, nullptr) << GetParam().path << ": " << GetLastError();
        m_Entry = reinterpret_cast<PluginMainFunction>(
            reinterpret_cast<void*>(GetProcAddress(m_hModule, "PluginMain")));
        ASSERT_NE(m_Entry, nullptr);
    }
    // Left loaded, as a host keeps plug-ins: the engines' block keeper lives as long as the process.

    HMODULE m_hModule = nullptr;
    PluginMainFunction m_Entry = nullptr;
};

} // namespace

TEST_P(PluginFileTest, ExportsPluginMainAlone)
{
    EXPECT_EQ(ExportedNames(m_hModule), std::vector<std::string>{"PluginMain"});
}

TEST_P(PluginFileTest, CarriesTheEncodedPropertyListTerminologyAndManifest)
{
    EXPECT_EQ(ResourceBytes(m_hModule, 16000, "PiPL"), EncodePipl(GetParam().pipl()));
    EXPECT_EQ(ResourceBytes(m_hModule, 16000, "AETE"), EncodeTerminology(GetParam().terminology()));
    const std::vector<uint8_t> manifest = ResourceBytes(m_hModule, 2, MAKEINTRESOURCEA(24));
    const std::string text(manifest.begin(), manifest.end());
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(text.find("asInvoker"), std::string::npos);
}

// The host's unhandled-exception filter is its own again after every call, whatever the call did.
TEST_P(PluginFileTest, TheHostsExceptionFilterIsPutBackAfterEveryCall)
{
    const LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(HostsFilter);
    FakeHost host({});
    intptr_t data = 0;
    int16_t result = 77;
    m_Entry(filterSelectorAbout, &host.About(), &data, &result);
    EXPECT_EQ(result, 77);
    EXPECT_EQ(SetUnhandledExceptionFilter(HostsFilter), HostsFilter);
    m_Entry(filterSelectorStart, nullptr, &data, &result);
    EXPECT_EQ(result, errPlugInHostInsufficient);
    EXPECT_EQ(SetUnhandledExceptionFilter(HostsFilter), HostsFilter);
    m_Entry(filterSelectorContinue, &host.Record(), &data, &result);
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(SetUnhandledExceptionFilter(before), HostsFilter);
}

TEST_P(PluginFileTest, FiltersWhenReplayedWithoutADialog)
{
    FakeHost::Options o;
    o.width = 48;
    o.height = 32;
    FakeHost host(o);
    host.Scripting().playInfo = plugInDialogDontDisplay;
    intptr_t data = 0;
    int16_t result = 99;
    for (const int16_t selector :
         {int16_t{filterSelectorParameters}, int16_t{filterSelectorPrepare}, int16_t{filterSelectorStart}}) {
        result = 99;
        m_Entry(selector, &host.Record(), &data, &result);
        EXPECT_EQ(result, noErr) << selector;
    }
    ASSERT_NE(host.m_pOutput, nullptr);
    EXPECT_NE(*host.m_pOutput, host.m_Source);
    EXPECT_NE(host.Recorded(), nullptr);
    m_Entry(filterSelectorFinish, &host.Record(), &data, &result);
    EXPECT_EQ(result, noErr);
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, PluginFileTest, testing::ValuesIn(kPlugins),
                         [](const auto& p) { return std::string(p.param.name); });
