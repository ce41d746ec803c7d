// The registry file and the descriptors in it: what is written reads back exactly, two hosts do not
// undo each other's entries, and a damaged file is refused without being touched.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "PngFixtures.h"
#include "filterhost/DescriptorJson.h"
#include "filterhost/HostError.h"
#include "filterhost/Registry.h"

namespace {

using filterhost::Descriptor;
using filterhost::DescriptorValue;
using filterhost::FourCC;

// Values that a careless text form would lose. 0.1 + 0.2 is 0.30000000000000004 and needs all 17
// digits, infinity has no JSON number, and the last key consists of unprintable bytes.
Descriptor Sample()
{
    Descriptor d;
    d.Put(FourCC("ampL"), DescriptorValue::MakeUnitFloat(FourCC("#Pxl"), 0.1 + 0.2));
    d.Put(FourCC("Shrp"), DescriptorValue::MakeFloat(-1e-300));
    // The smallest 32-bit integer, written as a subtraction because the literal 2147483648 does
    // not fit an int.
    d.Put(FourCC("iteR"), DescriptorValue::MakeInteger(-2147483647 - 1));
    d.Put(FourCC("fstA"), DescriptorValue::MakeBoolean(true));
    d.Put(FourCC("Intr"), DescriptorValue::MakeEnumerated(FourCC("Intp"), FourCC("inT2")));
    d.Put(0x01020304, DescriptorValue::MakeFloat(std::numeric_limits<double>::infinity()));
    return d;
}

std::string Text(const std::string& path)
{
    const auto bytes = fixtures::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Dumping and parsing again puts the text form to the test, not just the JSON object in memory.
// NaN gets its own descriptor and an isnan check because it never equals itself, so comparing
// whole descriptors would fail even after a correct round trip.
TEST(DescriptorJson, RoundTripIsExactInOrderAndType)
{
    const Descriptor d = Sample();
    const nlohmann::json j = nlohmann::json::parse(filterhost::DescriptorToJson(d).dump());
    EXPECT_EQ(filterhost::DescriptorFromJson(j, "x"), d);

    Descriptor nan;
    nan.Put(FourCC("gauS"), DescriptorValue::MakeFloat(std::nan("")));
    const Descriptor back = filterhost::DescriptorFromJson(filterhost::DescriptorToJson(nan), "x");
    EXPECT_TRUE(std::isnan(back.Find(FourCC("gauS"))->number));
}

// Each text is valid JSON with one thing wrong as a descriptor. In order: not an array, a
// three-letter key, an unknown type, a fraction as an integer, 4294967296 (2^32, which would wrap
// to 0 in 32 bits), a number as a boolean, a unit value without its unit, a string as a number, an
// enumeration without its value, and a repeated key.
TEST(DescriptorJson, MalformedItemsNameTheirPlace)
{
    const char* cases[] = {
        R"({"key": "ampL"})",
        R"([{"key": "amp", "type": "doub", "value": 1}])",
        R"([{"key": "ampL", "type": "what", "value": 1}])",
        R"([{"key": "ampL", "type": "long", "value": 1.5}])",
        R"([{"key": "ampL", "type": "long", "value": 4294967296}])",
        R"([{"key": "ampL", "type": "bool", "value": 1}])",
        R"([{"key": "ampL", "type": "UntF", "value": 1}])",
        R"([{"key": "ampL", "type": "doub", "value": "1"}])",
        R"([{"key": "Intr", "type": "enum", "enumType": "Intp"}])",
        R"([{"key": "ampL", "type": "doub", "value": 1}, {"key": "ampL", "type": "doub", "value": 2}])",
    };
    for (const char* text : cases) {
        try {
            filterhost::DescriptorFromJson(nlohmann::json::parse(text), "file.json");
            ADD_FAILURE() << text << ": accepted";
        } catch (const filterhost::HostError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("file.json", 0), 0u) << e.what();
        }
    }
}

class RegistryFile : public testing::Test {
protected:
    // The folder "sub" is not created here, so the first Save has to create it. TempFolder empties
    // the parent, so each test starts without a registry file.
    void SetUp() override { m_sPath = fixtures::TempFolder("registry") + "/sub/registry.json"; }
    std::string m_sPath;
};

// Both registries are opened before either saves, so neither has seen the other's entry. The
// second Save can keep "calmora" only by taking in what is on disk by then. "scratch" is
// registered with false and must not reach the file.
TEST_F(RegistryFile, PersistentEntriesSurviveAndHostsDoNotUndoEachOther)
{
    {
        filterhost::Registry first(m_sPath); // no file yet: empty
        EXPECT_EQ(first.Get("calmora"), nullptr);
        filterhost::Registry second(m_sPath);
        first.Register("calmora", Sample(), true);
        second.Register("acutix", Descriptor(), true);
        second.Register("scratch", Sample(), false);
        first.Save();
        second.Save(); // read before first saved; must keep first's entry
    }
    // A new object sees only what was written to disk, not what the first two hold in memory.
    filterhost::Registry later(m_sPath);
    ASSERT_NE(later.Get("calmora"), nullptr);
    EXPECT_EQ(*later.Get("calmora"), Sample());
    EXPECT_NE(later.Get("acutix"), nullptr);
    EXPECT_EQ(later.Get("scratch"), nullptr);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(m_sPath).parent_path()),
                            std::filesystem::directory_iterator()),
              2) // the file and its lock file; no temporary left
    ;
}

// An existing but empty file is refused, unlike a missing one, which counts as an empty registry.
// The other texts break off early, have the wrong top-level type, name another format, or hold an
// entry whose descriptor item lacks its value.
TEST_F(RegistryFile, DamagedFileIsRefusedAndLeftAlone)
{
    const char* cases[] = {
        "",
        "{\"format\": \"filterhost registry\", \"entries\": {",
        "[1, 2, 3]",
        "{\"format\": \"something else\", \"entries\": {}}",
        "{\"format\": \"filterhost registry\", \"entries\": {\"id\": [{\"key\": \"ampL\", \"type\": \"long\"}]}}",
    };
    // An ofstream does not create folders, so "sub" must exist before the first case is written.
    std::filesystem::create_directories(std::filesystem::path(m_sPath).parent_path());
    for (const char* text : cases) {
        // The temporary stream is closed at the end of the statement, so the whole text is on disk
        // before the registry reads it. Each case replaces the previous one's content.
        std::ofstream(m_sPath) << text;
        try {
            filterhost::Registry registry(m_sPath);
            ADD_FAILURE() << text << ": accepted";
        } catch (const filterhost::HostError& e) {
            EXPECT_NE(std::string(e.what()).find(m_sPath), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("remove or rename"), std::string::npos) << e.what();
        }
        // Compares the bytes after the refusal, so a constructor that replaced the damaged file
        // with an empty registry would fail here.
        EXPECT_EQ(Text(m_sPath), text);
    }
}

} // namespace
