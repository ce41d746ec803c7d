// The resource codec: both plug-ins' values survive encoding, and malformed bytes are refused
// with a clear text instead of a crash or an absurd allocation.
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "host/PluginResourceValues.h"
#include "host/PropertyList.h"

using plist::FourCC;

namespace {

struct PluginCase {
    const char* name;
    PiplInfo (*pipl)();
    TerminologyInfo (*terminology)();
    const char* menu;
    const char* category;
    const char* code;
    size_t parameters;
};

const PluginCase kPlugins[] = {
    {"Calmora", CalmoraPipl, CalmoraTerminology, "Calmora...", "Noise", "grcs", 19},
    {"Acutix", AcutixPipl, AcutixTerminology, "Acutix...", "Sharpen", "nsrp", 9},
};

class PluginResourcesTest : public testing::TestWithParam<PluginCase> {};

TEST_P(PluginResourcesTest, PropertyListSurvivesTheSection)
{
    const PluginCase& c = GetParam();
    const std::vector<uint8_t> bytes = plist::Encode(PiplProperties(c.pipl()));
    const PiplInfo pipl = DecodePipl(bytes);
    EXPECT_EQ(pipl.kind, FourCC("8BFM"));
    EXPECT_EQ(pipl.name, c.menu);
    EXPECT_EQ(pipl.category, c.category);
    EXPECT_EQ(pipl.version, 0x40000u);
    EXPECT_EQ(pipl.entryPoint, "PluginMain");
    EXPECT_EQ(pipl.terminologyClass, FourCC(c.code));
    EXPECT_EQ(pipl.terminologyEvent, FourCC(c.code));
    EXPECT_EQ(pipl.terminologyResource, 16000);
    EXPECT_EQ(pipl.enableExpression,
              "in (PSHOP_ImageMode, RGBMode, GrayScaleMode,CMYKMode, HSLMode, HSBMode, MultichannelMode,DuotoneMode, "
              "LabMode, RGB48Mode, Gray16Mode) ||PSHOP_ImageDepth == 16");
    EXPECT_EQ(pipl.maxWidth, 2000000);
    EXPECT_EQ(pipl.maxHeight, 2000000);
    // Bitmap and indexed documents are not offered at 8 bits.
    EXPECT_EQ(pipl.modes & (1u << ImageModeBitmap), 0u);
    EXPECT_EQ(pipl.modes & (1u << ImageModeIndexed), 0u);
    for (ImageMode m : {ImageModeGrayScale, ImageModeRGB, ImageModeCMYK, ImageModeHSL, ImageModeHSB,
                        ImageModeMultichannel, ImageModeDuotone, ImageModeLab})
        EXPECT_NE(pipl.modes & (1u << m), 0u) << m;
    ASSERT_EQ(pipl.filterCases.size(), 7u);
    for (const PiplFilterCase& f : pipl.filterCases) {
        EXPECT_EQ(f.inputHandling, 4);
        EXPECT_EQ(f.outputHandling, 4);
        EXPECT_EQ(f.flags, 6);
    }
}

TEST_P(PluginResourcesTest, TerminologySurvivesTheSection)
{
    const PluginCase& c = GetParam();
    const TerminologyInfo original = c.terminology();
    const TerminologyInfo t = DecodeTerminology(plist::Encode(TerminologyProperties(original)));
    EXPECT_EQ(t.suiteId, FourCC(c.code));
    EXPECT_EQ(t.eventName, c.name);
    EXPECT_EQ(t.directType, FourCC("#ImR"));
    EXPECT_EQ(t.directFlags, 0xb000);
    ASSERT_EQ(t.parameters.size(), c.parameters);
    for (size_t i = 0; i < t.parameters.size(); ++i) {
        EXPECT_EQ(t.parameters[i].name, original.parameters[i].name);
        EXPECT_EQ(t.parameters[i].key, original.parameters[i].key);
        EXPECT_EQ(t.parameters[i].type, original.parameters[i].type);
        EXPECT_EQ(t.parameters[i].description, original.parameters[i].description);
    }
    const TerminologyEnum* display = t.FindEnumeration(FourCC("dspm"));
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->values.size(), 3u);
    EXPECT_EQ(display->values[2].name, "Side by side");
    EXPECT_EQ(display->values[2].id, FourCC("dpM2"));
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, PluginResourcesTest, testing::ValuesIn(kPlugins),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PluginResourcesTest, UuidsAreDistinctAndNamedInTheScope)
{
    EXPECT_NE(std::string(kCalmoraUuid), kAcutixUuid);
    EXPECT_EQ(CalmoraPipl().scope, kCalmoraUuid);
    EXPECT_EQ(AcutixPipl().scope, kAcutixUuid);
}

TEST(PluginResourcesTest, CalmoraTerminologyNamesItsEnumerations)
{
    const TerminologyInfo t = CalmoraTerminology();
    const TerminologyParameter* interpolation = t.FindParameter("interpolation");
    ASSERT_NE(interpolation, nullptr);
    const TerminologyEnum* e = t.FindEnumeration(interpolation->type);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->values[1].name, "linear");
    EXPECT_EQ(e->values[1].id, FourCC("inT1"));
    EXPECT_EQ(t.FindParameter("no such name"), nullptr);
}

std::string DecodeError(const std::vector<uint8_t>& bytes)
{
    try {
        plist::Decode(bytes.data(), bytes.size());
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

std::vector<uint8_t> Header(uint32_t count)
{
    std::vector<uint8_t> b = {'8', 'B', 'P', 'L', 1, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(count >> (8 * i)));
    return b;
}

std::vector<uint8_t> WithProperty(std::vector<uint8_t> b, std::vector<uint8_t> value)
{
    for (int i = 0; i < 12; ++i)
        b.push_back(0); // vendor, key, id
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

TEST(PropertyListDecodeTest, MalformedInputIsRefusedWithItsReason)
{
    std::vector<uint8_t> deep;
    for (int i = 0; i < plist::kMaxPropertyListDepth + 1; ++i)
        deep.insert(deep.end(), {3, 1, 0, 0, 0});
    deep.insert(deep.end(), {1, 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<uint8_t> badMagic = Header(0);
    badMagic[0] = 'X';
    std::vector<uint8_t> badVersion = Header(0);
    badVersion[4] = 2;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "truncated magic"},
        {"bad magic", badMagic, "bad magic"},
        {"newer version", badVersion, "unknown format version 2"},
        {"count beyond the bytes", Header(0xffffffffu), "4294967295 properties"},
        {"unknown tag", WithProperty(Header(1), {9, 0, 0, 0, 0}), "unknown value tag 9"},
        {"string longer than the rest", WithProperty(Header(1), {2, 0xff, 0xff, 0xff, 0x7f, 'a'}), "string of"},
        {"list longer than the rest", WithProperty(Header(1), {3, 0xff, 0xff, 0xff, 0xff}), "list of 4294967295"},
        {"truncated integer", WithProperty(Header(1), {1, 0, 0, 0, 0}), "truncated integer"},
        {"nested too deep", WithProperty(Header(1), deep), "nested deeper"},
        {"trailing bytes", WithProperty(Header(1), {1, 0, 0, 0, 0, 0, 0, 0, 0, 7}), "1 bytes after the last"},
    };
    for (const auto& c : cases)
        EXPECT_NE(DecodeError(c.bytes).find(c.reason), std::string::npos) << c.name << ": " << DecodeError(c.bytes);
}

TEST(PropertyListDecodeTest, EveryTruncationOfARealResourceIsRefused)
{
    const std::vector<uint8_t> whole = plist::Encode(TerminologyProperties(CalmoraTerminology()));
    for (size_t n = 0; n < whole.size(); ++n) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_THROW(DecodeTerminology(part), Exception) << n;
    }
}

TEST(PropertyListDecodeTest, WellFormedListOfTheWrongShapeNamesTheProperty)
{
    std::vector<plist::Property> properties = PiplProperties(CalmoraPipl());
    properties.erase(properties.begin() + 7); // "enbl"
    try {
        DecodePipl(plist::Encode(properties));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "plug-in property list: property \"enbl\" is missing");
    }
    properties = PiplProperties(CalmoraPipl());
    properties[1].value = plist::Value::Int(5); // "name"
    EXPECT_THROW(DecodePipl(plist::Encode(properties)), Exception);
}

} // namespace
