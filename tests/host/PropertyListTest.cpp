// The resource codec: both plug-ins' resources in their binary form (read back here byte by byte,
// not only through the decoder), their values surviving a round trip, and malformed bytes refused
// with a text naming what and where instead of a crash or an absurd allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/Exception.h"
#include "host/ResourceBytes.h"
#include "plugins/PluginResourceValues.h"

using plist::FourCC;

namespace {

// Runs the resource values of two plug-ins through plist::Encode and back through DecodePipl and
// DecodeTerminology, then feeds the decoder bytes built by hand. The table of PluginCase rows
// drives the parameterised tests, which fetch their row with GetParam and call its builder
// functions. The malformed inputs are assembled from Header and WithProperty, and DecodeError
// turns the outcome into text that can be searched. The tests share no mutable state, so they can
// run in any order.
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
    {"Calmora", CalmoraPipl, CalmoraTerminology, "Calmora...", "Noise", "grcs", 20},
    {"Acutix", AcutixPipl, AcutixTerminology, "Acutix...", "Sharpen", "nsrp", 9},
};

// A reader of the property list written independently of the decoder: the properties in file
// order, their data without padding, checking the header and the padding as it goes.
struct RawProperty {
    std::string vendor, key; // the four characters as they read in the file
    int32_t id;
    std::vector<uint8_t> data;
};

int32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

std::vector<RawProperty> RawProperties(const std::vector<uint8_t>& b)
{
    EXPECT_GE(b.size(), 10u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(Le32(b, 2), 0);
    const int32_t count = Le32(b, 6);
    std::vector<RawProperty> out;
    size_t at = 10;
    for (int32_t i = 0; i < count; ++i) {
        RawProperty p;
        p.vendor.assign(b.begin() + long(at), b.begin() + long(at) + 4);
        p.key.assign(b.begin() + long(at) + 4, b.begin() + long(at) + 8);
        p.id = Le32(b, at + 8);
        const auto length = size_t(Le32(b, at + 12));
        p.data.assign(b.begin() + long(at) + 16, b.begin() + long(at + 16 + length));
        at += 16 + length;
        for (; (at - 10) % 4 != 0 && at < b.size(); ++at)
            EXPECT_EQ(b[at], 0) << "padding of " << p.key;
        out.push_back(std::move(p));
    }
    EXPECT_EQ(at, b.size());
    return out;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> b;
    for (int v : list)
        b.push_back(uint8_t(v));
    return b;
}

std::vector<uint8_t> Text(const std::string& s, bool zero)
{
    std::vector<uint8_t> b(s.begin(), s.end());
    if (zero)
        b.push_back(0);
    return b;
}

std::vector<uint8_t> Pascal(const std::string& s)
{
    std::vector<uint8_t> b;
    b.push_back(uint8_t(s.size()));
    for (char ch : s)
        b.push_back(uint8_t(ch));
    return b;
}

class PluginResourcesTest : public testing::TestWithParam<PluginCase> {};

TEST_P(PluginResourcesTest, PropertyListBytesAreTheStandardForm)
{
    const PluginCase& c = GetParam();
    const std::vector<RawProperty> raw = RawProperties(EncodePipl(c.pipl()));
    ASSERT_EQ(raw.size(), 11u);
    const char* const keys[] = {"dnik", "eman", "gtac", "srev", "4668", "edom", "mtsh", "lbne", "23sm", "icif"};
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(raw[i].vendor, "MIB8") << i;
        EXPECT_EQ(raw[i].key, keys[i]) << i;
        EXPECT_EQ(raw[i].id, 0) << i;
    }
    EXPECT_EQ(raw[0].data, Text("MFB8", false));
    EXPECT_EQ(raw[1].data, Pascal(c.menu));
    EXPECT_EQ(raw[2].data, Pascal(c.category));
    EXPECT_EQ(raw[3].data, Bytes({0, 0, 4, 0}));
    EXPECT_EQ(raw[4].data, Text("PluginMain", true));
    EXPECT_EQ(raw[5].data, Bytes({0x5F, 0xC0}));
    std::vector<uint8_t> hstm = Bytes({0, 0, 0, 0});
    for (int twice = 0; twice < 2; ++twice)
        for (int i = 3; i >= 0; --i)
            hstm.push_back(uint8_t(c.code[i]));
    hstm.insert(hstm.end(), {0x80, 0x3E}); // 16000
    const std::vector<uint8_t> scope = Text(c.pipl().scope, true);
    hstm.insert(hstm.end(), scope.begin(), scope.end());
    EXPECT_EQ(raw[6].data, hstm);
    EXPECT_EQ(raw[7].data, Text(kEnableExpression, true));
    EXPECT_EQ(raw[8].data, Bytes({0x80, 0x84, 0x1E, 0, 0x80, 0x84, 0x1E, 0})); // 2,000,000 twice
    std::vector<uint8_t> cases;
    for (int i = 0; i < 7; ++i)
        cases.insert(cases.end(), {4, 4, 6, 0});
    EXPECT_EQ(raw[9].data, cases);
    // Ours comes last, under our own vendor, so a host that does not know it has read all it needs.
    EXPECT_EQ(raw[10].vendor, "rmlC");
    EXPECT_EQ(raw[10].key, "Dmrp");
}

TEST_P(PluginResourcesTest, PropertyListSurvivesTheSection)
{
    const PluginCase& c = GetParam();
    const PiplInfo original = c.pipl();
    const PiplInfo pipl = DecodePipl(EncodePipl(original));
    EXPECT_EQ(pipl.kind, FourCC("8BFM"));
    EXPECT_EQ(pipl.name, c.menu);
    EXPECT_EQ(pipl.category, c.category);
    EXPECT_EQ(pipl.version, 0x40000u);
    EXPECT_EQ(pipl.entryPoint, "PluginMain");
    EXPECT_EQ(pipl.terminologyClass, FourCC(c.code));
    EXPECT_EQ(pipl.terminologyEvent, FourCC(c.code));
    EXPECT_EQ(pipl.terminologyResource, 16000);
    EXPECT_EQ(pipl.scope, original.scope);
    EXPECT_EQ(pipl.enableExpression, kEnableExpression);
    EXPECT_EQ(pipl.maxWidth, 2000000);
    EXPECT_EQ(pipl.maxHeight, 2000000);
    EXPECT_EQ(pipl.modes, original.modes);
    // Bitmap and indexed documents are not offered at 8 bits.
    EXPECT_EQ(pipl.modes & (1u << ImageModeBitmap), 0u);
    EXPECT_EQ(pipl.modes & (1u << ImageModeIndexed), 0u);
    ASSERT_EQ(pipl.filterCases.size(), 7u);
    for (const PiplFilterCase& f : pipl.filterCases) {
        EXPECT_EQ(f.inputHandling, 4);
        EXPECT_EQ(f.outputHandling, 4);
        EXPECT_EQ(f.flags, 6);
    }
    ASSERT_EQ(pipl.parameters.size(), original.parameters.size());
    for (size_t i = 0; i < pipl.parameters.size(); ++i) {
        const ParameterDescription &a = pipl.parameters[i], &b = original.parameters[i];
        EXPECT_EQ(a.key, b.key);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.unit, b.unit);
        EXPECT_EQ(std::memcmp(&a.defaultValue, &b.defaultValue, 4 * sizeof(float)), 0) << a.shellName;
        EXPECT_EQ(a.shellName, b.shellName);
    }
}

TEST_P(PluginResourcesTest, TerminologySurvivesTheSection)
{
    const PluginCase& c = GetParam();
    const TerminologyInfo original = c.terminology();
    const TerminologyInfo t = DecodeTerminology(EncodeTerminology(original));
    EXPECT_EQ(t.versionMajor, 1);
    EXPECT_EQ(t.suiteId, FourCC(c.code));
    EXPECT_EQ(t.suiteName, c.category);
    EXPECT_EQ(t.eventName, c.name);
    EXPECT_EQ(t.eventDescription, original.eventDescription);
    EXPECT_EQ(t.replyType, FourCC("null"));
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

// Every key the plug-in records is one the terminology names, as a number where the description
// scales it to percent.
TEST_P(PluginResourcesTest, RecordedKeysAreNamedByTheTerminology)
{
    const PluginCase& c = GetParam();
    const TerminologyInfo t = c.terminology();
    for (const ParameterDescription& d : c.pipl().parameters) {
        if (!d.Recorded())
            continue;
        const TerminologyParameter* p = t.FindParameterByKey(d.key);
        ASSERT_NE(p, nullptr) << d.shellName;
        if (d.Percent()) {
            EXPECT_EQ(p->type, FourCC("doub")) << d.shellName;
        }
    }
}

// The generator names each instance after its plug-in instead of its index. The names must stay
// unique and free of spaces and punctuation, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(BothPlugins, PluginResourcesTest, testing::ValuesIn(kPlugins),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PluginResourcesTest, UuidsAreDistinctAndNamedInTheScope)
{
    // One side is made a std::string so that the characters are compared and not two pointers.
    EXPECT_NE(std::string(kCalmoraUuid), kAcutixUuid);
    EXPECT_EQ(CalmoraPipl().scope, kCalmoraUuid);
    EXPECT_EQ(AcutixPipl().scope, kAcutixUuid);
}

// The layout itself, on a fixture small enough to write out by hand.
TEST(TerminologyResourceTest, BytesAreTheTerminologyLayout)
{
    TerminologyInfo t;
    t.versionMajor = 1;
    t.suiteName = "S";
    t.suiteDescription = "sd";
    t.suiteId = FourCC("suit");
    t.suiteLevel = 1;
    t.suiteVersion = 1;
    t.eventName = "E";
    t.eventDescription = "";
    t.eventClass = FourCC("clas");
    t.eventId = FourCC("evnt");
    t.replyType = FourCC("null");
    t.directType = FourCC("#ImR");
    t.directFlags = 0xb000;
    t.parameters = {{"p", FourCC("keyA"), FourCC("doub"), "d", 0}};
    t.enumerations = {{FourCC("enmT"), {{"v", FourCC("val0"), "x"}}}};
    // clang-format off
    const std::vector<uint8_t> expected = {
        1, 0, 1, 0, 0, 0, 0, 0, 1, 0,                               // reserved, 1.0, language, script, 1 suite
        1, 'S', 2, 's', 'd', 't', 'i', 'u', 's', 1, 0, 1, 0, 1, 0,   // suite, level, version, 1 event
        1, 'E', 0, 's', 'a', 'l', 'c', 't', 'n', 'v', 'e',           // event name, description, class, id
        'l', 'l', 'u', 'n', 0, 0, 0,                                 // reply: type, description, flags
        'R', 'm', 'I', '#', 0, 0x00, 0xb0,                           // direct parameter
        1, 0, 1, 'p', 'A', 'y', 'e', 'k', 'b', 'u', 'o', 'd', 1, 'd', 0, 0, // 1 parameter
        0, 0, 0, 0, 1, 0,                                            // no classes, no operators, 1 enumeration
        'T', 'm', 'n', 'e', 1, 0, 1, 'v', '0', 'l', 'a', 'v', 1, 'x',
    };
    // clang-format on
    EXPECT_EQ(EncodeTerminology(t), expected);
    const TerminologyInfo back = DecodeTerminology(expected);
    EXPECT_EQ(back.suiteDescription, "sd");
    EXPECT_EQ(back.enumerations.at(0).values.at(0).description, "x");
}

// Another host's terminology may carry more suites and events; only the first suite with its first
// event and its enumerations is kept, and nothing of the later ones leaks into it.
TEST(TerminologyResourceTest, KeepsTheFirstSuiteAndItsFirstEvent)
{
    resource_bytes::Writer w;
    auto event = [&](const char* name, const char* reply, const char* parameter) {
        w.PascalString(name, "event");
        w.PascalString("", "event description");
        w.U32(FourCC("clas"));
        w.U32(FourCC("evnt"));
        w.U32(FourCC("null"));
        w.PascalString(reply, "reply");
        w.U16(1);
        w.U32(FourCC("#ImR"));
        w.PascalString("", "direct");
        w.U16(2);
        w.I16(1);
        w.PascalString(parameter, "parameter");
        w.U32(FourCC("keyA"));
        w.U32(FourCC("doub"));
        w.PascalString("", "parameter description");
        w.U16(0);
    };
    auto suite = [&](const char* name, std::initializer_list<const char*> events, const char* enumType) {
        w.PascalString(name, "suite");
        w.PascalString("", "suite description");
        w.U32(FourCC("suit"));
        w.I16(1);
        w.I16(1);
        w.I16(static_cast<int16_t>(events.size()));
        for (const char* e : events)
            event(e, e, e);
        w.I16(0);
        w.I16(0);
        w.I16(1);
        w.U32(FourCC(enumType));
        w.I16(0);
    };
    w.I16(1);
    w.U8(1);
    w.U8(0);
    w.I16(0);
    w.I16(0);
    w.I16(2);
    suite("first", {"one", "two"}, "enmA");
    suite("second", {"three"}, "enmB");
    const TerminologyInfo t = DecodeTerminology(w.Take());
    EXPECT_EQ(t.suiteName, "first");
    EXPECT_EQ(t.eventName, "one");
    EXPECT_EQ(t.replyDescription, "one");
    EXPECT_EQ(t.replyFlags, 1);
    EXPECT_EQ(t.directFlags, 2);
    ASSERT_EQ(t.parameters.size(), 1u);
    EXPECT_EQ(t.parameters[0].name, "one");
    ASSERT_EQ(t.enumerations.size(), 1u);
    EXPECT_EQ(t.enumerations[0].type, FourCC("enmA"));
}

// The facts hosts learn from the parameter descriptions, for the kinds of row the tables have.
TEST(ParameterDescriptionsTest, DescribeTheDialogAndScriptingFacts)
{
    const struct {
        PiplInfo (*pipl)();
        const char* key;
        uint8_t flags;
        const char* unit;
        float defaultValue, minimum, maximum, wheelStep;
        const char* shellName;
    } cases[] = {
        {CalmoraPipl, "ampL", kParameterRecorded | kParameterHasMinimum, "#Pxl", 60, 0, 0, 10, "amplitude"},
        {CalmoraPipl, "ansO", kParameterRecorded | kParameterPercent | kParameterHasMinimum | kParameterHasMaximum,
         "#Prc", 0.3f, 0, 1, 0.1f, "anisotropy"},
        {CalmoraPipl, "gfcT", kParameterRecorded | kParameterPercent, "#Prc", 1, 0, 0, 0.1f, "gfact"},
        {CalmoraPipl, "nrmA", kParameterRecorded | kParameterPercent | kParameterNegated, "#Prc", -1, 0, 0, 0,
         "normalize"},
        {CalmoraPipl, "aadA", kParameterRecorded | kParameterHasMinimum | kParameterHasMaximum, "#Ang", 30, 1, 360,
         0.1f, "da"},
        {CalmoraPipl, "iteR", kParameterRecorded | kParameterHasMinimum, "", 1, 1, 0, 1, "iterations"},
        {CalmoraPipl, "Intr", kParameterRecorded, "", 0, 0, 0, 0, "interpolation"},
        {CalmoraPipl, "gauS", kParameterRecorded | kParameterHasMinimum, "#Pxl", 0, 0, 0, 0.1f, "initial-gaussian"},
        {CalmoraPipl, "altA", kParameterRecorded, "", 1, 0, 0, 0, "alt-amplitude"},
        {CalmoraPipl, "thrD", 0, "", 0, 0, 0, 0, "threads"}, // a setting: only read and remembered
        {AcutixPipl, "Rds ", kParameterRecorded | kParameterHasMinimum | kParameterHasMaximum, "#Pxl", 5, 0.25f, 500,
         0.1f, "radius"},
        {AcutixPipl, "amtU", kParameterRecorded | kParameterHasMinimum | kParameterHasMaximum, "#Pxl", 0.5f, 0, 10,
         0.1f, "amount-plus"},
        {AcutixPipl, "Thsh", kParameterRecorded | kParameterPercent | kParameterHasMinimum | kParameterHasMaximum,
         "#Prc", 0, 0, 1, 0.01f, "threshold"},
        {AcutixPipl, "dspM", 0, "", 0, 0, 0, 0, "display"},
    };
    for (const auto& c : cases) {
        const PiplInfo pipl = c.pipl();
        const ParameterDescription* d = FindParameterDescription(pipl.parameters, FourCC(c.key));
        ASSERT_NE(d, nullptr) << c.key;
        EXPECT_EQ(d->flags, c.flags) << c.key;
        EXPECT_EQ(d->unit, *c.unit ? FourCC(c.unit) : 0u) << c.key;
        EXPECT_EQ(d->defaultValue, c.defaultValue) << c.key;
        if (d->HasMinimum()) {
            EXPECT_EQ(d->minimum, c.minimum) << c.key;
        }
        if (d->HasMaximum()) {
            EXPECT_EQ(d->maximum, c.maximum) << c.key;
        }
        EXPECT_EQ(d->wheelStep, c.wheelStep) << c.key;
        EXPECT_EQ(d->shellName, c.shellName) << c.key;
    }
    // The remembered-settings order, the negated key right after its own.
    std::string order;
    for (const ParameterDescription& d : CalmoraPipl().parameters)
        order += plist::FourCCText(d.key) + " ";
    EXPECT_EQ(order, "gauS ampL Shrp ansO alpA sgmA gfcT nrmA aadL aadA gprC fstA altA iteR Intr thrD gpuB dspM ");
}

template <class Decode>
std::string DecodeError(Decode decode, const std::vector<uint8_t>& bytes)
{
    try {
        decode(bytes);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Offsets of each property's header in the encoded list, in order.
std::vector<size_t> PropertyOffsets(const std::vector<uint8_t>& b)
{
    std::vector<size_t> at;
    for (size_t p = 10; p + 16 <= b.size(); p += 16 + (size_t(Le32(b, p + 12)) + 3) / 4 * 4)
        at.push_back(p);
    return at;
}

TEST(PropertyListDecodeTest, MalformedInputIsRefusedWithWhatAndWhere)
{
    const std::vector<uint8_t> good = EncodePipl(CalmoraPipl());
    const std::vector<size_t> at = PropertyOffsets(good);
    ASSERT_EQ(at.size(), 11u);
    auto damaged = [&](auto poke) {
        std::vector<uint8_t> b = good;
        poke(b);
        return b;
    };
    const size_t ours = at[10] + 16; // our property's data

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string reason;
    } cases[] = {
        {"empty", {}, "plug-in property list: signature runs past the end at byte 0"},
        {"wrong signature", damaged([](auto& b) { b[0] = 2; }), "signature 2 instead of 1"},
        {"newer version", damaged([](auto& b) { b[2] = 1; }), "unknown version 1 at byte 2"},
        {"count beyond the bytes", damaged([](auto& b) { Put32(b, 6, 0x7fffffff); }),
         "property count: 2147483647 items run past the end"},
        {"negative count", damaged([](auto& b) { Put32(b, 6, 0xffffffff); }), "negative count -1 at byte 6"},
        {"length beyond the bytes", damaged([&](auto& b) { Put32(b, at[1] + 12, 0x10000); }),
         "property \"name\": data of 65536 bytes runs past the end (" + std::to_string(good.size() - at[1] - 16) +
             " bytes left) at byte " + std::to_string(at[1])},
        {"negative length", damaged([&](auto& b) { Put32(b, at[1] + 12, 0xfffffff0); }), "data of -16 bytes"},
        {"Pascal string past its property", damaged([&](auto& b) { b[at[1] + 16] = 200; }),
         "\"name\": menu name: a string of 200 characters runs past the end (10 bytes left) at byte " +
             std::to_string(at[1] + 16)},
        {"entry point without its zero", damaged([&](auto& b) { b[at[4] + 16 + 10] = 'x'; }),
         "\"8664\": entry point: no terminating zero before the end at byte " + std::to_string(at[4] + 16)},
        {"missing property", damaged([&](auto& b) { b[at[7] + 4] = 'X'; }), "property \"enbl\" is missing"},
        {"short filter cases", damaged([&](auto& b) { Put32(b, at[9] + 12, 27); }),
         "\"fici\": filter case reserved byte runs past the end"},
        {"our layout version", damaged([&](auto& b) { b[ours] = 9; }),
         "parameter descriptions: unknown layout version 9 at byte " + std::to_string(ours)},
        {"our entry count", damaged([&](auto& b) { b[ours + 2] = 0xff; }), "entries: "},
        {"our entry length", damaged([&](auto& b) { b[ours + 5] = 0x7f; }),
         "an entry of " + std::to_string(good[ours + 4] | 0x7f00) + " bytes runs past the end"},
        {"our shell name", damaged([&](auto& b) { b[ours + 4 + 2 + 25] = 0xf0; }),
         "parameter description: shell name: a string of 240 characters runs past the end"},
    };
    for (const auto& c : cases) {
        const std::string error = DecodeError([](const auto& b) { DecodePipl(b); }, c.bytes);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

TEST(TerminologyDecodeTest, MalformedInputIsRefusedWithWhatAndWhere)
{
    // A suite "S" without description and an event "E", nothing else: its suite count lies at byte 8,
    // the suite name at 10, the event name at 23 and the class count 6 bytes before the end.
    TerminologyInfo small;
    small.suiteName = "S";
    small.eventName = "E";
    const std::vector<uint8_t> good = EncodeTerminology(small);
    ASSERT_EQ(good.size(), 56u);
    auto damaged = [&](size_t at, std::initializer_list<int> with) {
        std::vector<uint8_t> b = good;
        for (int v : with)
            b[at++] = uint8_t(v);
        return b;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "terminology: reserved word runs past the end at byte 0"},
        {"no suite", damaged(8, {0, 0}), "no suite at byte 8"},
        {"suites beyond the bytes", damaged(8, {0xff, 0x7f}), "suites: 32767 items run past the end"},
        {"negative suite count", damaged(8, {0xff, 0xff}), "negative count -1 at byte 8"},
        {"suite name past the end", damaged(10, {0xff}),
         "suite name: a string of 255 characters runs past the end (45 bytes left) at byte 10"},
        {"no event", damaged(21, {0, 0}), "no event in the first suite at byte 21"},
        {"event name past the end", damaged(23, {200}), "event name: a string of 200 characters"},
        {"parameters beyond the bytes", damaged(48, {0x10, 0}), "parameters: 16 items run past the end"},
        // Classes and comparison operators cannot be skipped, so they are refused, not misread.
        {"a class", damaged(50, {1}), "1 classes (this host reads none) at byte 50"},
        {"a comparison operator", damaged(52, {1}), "1 comparison operators"},
        {"enumerations beyond the bytes", damaged(54, {1}), "enumerations: 1 items run past the end"},
    };
    for (const auto& c : cases) {
        const std::string error = DecodeError([](const auto& b) { DecodeTerminology(b); }, c.bytes);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

TEST(ResourceDecodeTest, EveryTruncationOfARealResourceIsRefused)
{
    const std::vector<uint8_t> terminology = EncodeTerminology(CalmoraTerminology());
    for (size_t n = 0; n < terminology.size(); ++n)
        EXPECT_THROW(DecodeTerminology(std::span(terminology.data(), n)), Exception) << n;
    // A property list may lose the padding after its last property, nothing else.
    const std::vector<uint8_t> pipl = EncodePipl(CalmoraPipl());
    for (size_t n = 0; n < pipl.size(); ++n) {
        try {
            DecodePipl(std::span(pipl.data(), n));
            EXPECT_TRUE(n + 4 > pipl.size() &&
                        std::all_of(pipl.begin() + long(n), pipl.end(), [](uint8_t v) { return v == 0; }))
                << n;
        } catch (const Exception&) {
        }
    }
}

} // namespace
