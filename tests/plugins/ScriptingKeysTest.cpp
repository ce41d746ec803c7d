// Scripting keys and remembered settings through the host's procedures and suites: what an action
// records, what replaying it does, the registry's key list, and every host failure's text.
#include <gtest/gtest.h>

#include <cstring>

#include "host/ExceptionSPErr.h"
#include "plugins/PluginResourceValues.h"
#include "plugins/acutix/AcutixPlugin.h"
#include "plugins/calmora/CalmoraPlugin.h"
#include "tests/host/FakeHost.h"

using plist::FourCC;

namespace {

FakeDescriptor Descriptor(std::vector<FakeEntry> entries) { return FakeDescriptor{std::move(entries)}; }

TEST(ScriptingKeysTest, RecordedActionHoldsChangedValuesAndAltAmplitudeOnly)
{
    FakeHost host({});
    CalmoraBlock block = CalmoraDefaults();
    block.params.amplitude = 40;
    block.settings.threads = 3; // settings are never recorded
    WriteScriptingParameters(host.Record(), CalmoraKeys(), block);
    const FakeDescriptor* recorded = host.Recorded();
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->Keys(), (std::vector<DescriptorKeyID>{FourCC("ampL"), FourCC("altA")}));
    EXPECT_EQ(*recorded->Find(FourCC("ampL")), UnitFloat(FourCC("ampL"), unitPixels, 40));
    EXPECT_EQ(host.Scripting().recordInfo, plugInDialogOptional);
}

TEST(ScriptingKeysTest, PercentIsRecordedAsPercentAndRememberedAsAFraction)
{
    FakeHost host({});
    CalmoraBlock block = CalmoraDefaults();
    block.params.sharpness = 0.5f;
    WriteScriptingParameters(host.Record(), CalmoraKeys(), block);
    WriteRememberedSettings(host.Record(), CalmoraKeys(), block);
    const FakeEntry* scripted = host.Recorded()->Find(FourCC("Shrp"));
    ASSERT_NE(scripted, nullptr);
    EXPECT_EQ(scripted->unit, unitPercent);
    EXPECT_DOUBLE_EQ(scripted->number, 50.0);
    const FakeEntry* remembered = host.m_Registry[kCalmoraUuid].Find(FourCC("Shrp"));
    ASSERT_NE(remembered, nullptr);
    EXPECT_EQ(remembered->type, typeFloat);
    EXPECT_DOUBLE_EQ(remembered->number, 0.5f);
}

TEST(ScriptingKeysTest, ReplayResetsTheRecordButKeepsRememberedSettings)
{
    FakeHost host({});
    CalmoraBlock remembered = CalmoraDefaults();
    remembered.params.sharpness = 0.2f;
    remembered.params.iterations = 4;
    remembered.settings.threads = 5;
    WriteRememberedSettings(host.Record(), CalmoraKeys(), remembered);

    host.SetDescriptor(Descriptor({UnitFloat(FourCC("ampL"), unitPixels, 40), BooleanEntry(FourCC("altA"), true)}));
    CalmoraBlock block = CalmoraDefaults();
    ReadRememberedSettings(host.Record(), CalmoraKeys(), block);
    EXPECT_EQ(block.params.iterations, 4);
    ReadScriptingParameters(host.Record(), CalmoraKeys(), block);

    CalmoraBlock expected = CalmoraDefaults();
    expected.params.amplitude = 40;
    expected.settings.threads = 5;
    EXPECT_EQ(std::memcmp(&block, &expected, sizeof(block)), 0);
    // Consumed: disposed and cleared.
    EXPECT_EQ(host.Scripting().descriptor, nullptr);
    EXPECT_EQ(host.m_iDisposed, 1);
}

TEST(ScriptingKeysTest, DescriptorWithoutKeysChangesNothingAndIsConsumed)
{
    FakeHost host({});
    host.SetDescriptor(Descriptor({}));
    CalmoraBlock block = CalmoraDefaults();
    block.params.sharpness = 0.2f; // as if remembered
    ReadScriptingParameters(host.Record(), CalmoraKeys(), block);
    EXPECT_FLOAT_EQ(block.params.sharpness, 0.2f);
    EXPECT_EQ(host.Scripting().descriptor, nullptr);
    EXPECT_EQ(host.m_iDisposed, 1);
}

TEST(ScriptingKeysTest, ValuesReadFromADescriptor)
{
    const struct {
        const char* name;
        FakeEntry entry;
        double (*field)(const CalmoraBlock&);
        double expected;
    } cases[] = {
        {"normalize 300 %", UnitFloat(FourCC("nrmA"), unitPercent, 300),
         [](const CalmoraBlock& b) -> double { return b.params.gfact; }, -3.0},
        {"gfact 250 %", UnitFloat(FourCC("gfcT"), unitPercent, 250),
         [](const CalmoraBlock& b) -> double { return b.params.gfact; }, 2.5},
        {"interpolation outside the list", Enumerated(FourCC("Intr"), FourCC("Intp"), FourCC("inT7")),
         [](const CalmoraBlock& b) -> double { return b.params.interpolation; }, 0},
        {"interpolation runge-kutta", Enumerated(FourCC("Intr"), FourCC("Intp"), FourCC("inT2")),
         [](const CalmoraBlock& b) -> double { return b.params.interpolation; }, 2},
        {"display side by side", Enumerated(FourCC("dspM"), FourCC("dspm"), FourCC("dpM2")),
         [](const CalmoraBlock& b) -> double { return b.settings.display; }, 2},
        {"angle step", UnitFloat(FourCC("aadA"), unitAngle, 45),
         [](const CalmoraBlock& b) -> double { return b.params.da; }, 45},
        {"iterations", Integer(FourCC("iteR"), 3), [](const CalmoraBlock& b) -> double { return b.params.iterations; },
         3},
        {"fast approximation off", BooleanEntry(FourCC("fstA"), false),
         [](const CalmoraBlock& b) -> double { return b.params.fast_approx; }, 0},
        {"threads", Integer(FourCC("thrD"), 6), [](const CalmoraBlock& b) -> double { return b.settings.threads; }, 6},
    };
    for (const auto& c : cases) {
        FakeHost host({});
        host.SetDescriptor(Descriptor({c.entry, UnitFloat(FourCC("zzzz"), unitPixels, 1)})); // unknown key skipped
        CalmoraBlock block = CalmoraDefaults();
        ReadScriptingParameters(host.Record(), CalmoraKeys(), block);
        EXPECT_FLOAT_EQ(static_cast<float>(c.field(block)), static_cast<float>(c.expected)) << c.name;
    }
}

TEST(ScriptingKeysTest, NegativeGfactRoundTripsThroughTheRegistryAsNormalize)
{
    for (const float gfact : {-255.0f, 0.0f, 3.5f}) {
        FakeHost host({});
        CalmoraBlock block = CalmoraDefaults();
        block.params.gfact = gfact;
        WriteRememberedSettings(host.Record(), CalmoraKeys(), block);
        const FakeDescriptor& entry = host.m_Registry[kCalmoraUuid];
        const FakeEntry* positive = entry.Find(FourCC("gfcT"));
        const FakeEntry* negated = entry.Find(FourCC("nrmA"));
        if (gfact > 0) {
            ASSERT_NE(positive, nullptr);
            EXPECT_EQ(negated, nullptr);
        } else {
            ASSERT_NE(negated, nullptr) << gfact;
            EXPECT_EQ(positive, nullptr);
            EXPECT_DOUBLE_EQ(negated->number, -gfact);
        }
        CalmoraBlock read = CalmoraDefaults();
        ReadRememberedSettings(host.Record(), CalmoraKeys(), read);
        EXPECT_EQ(read.params.gfact, gfact == 0 ? -0.0f : gfact);
    }
}

TEST(ScriptingKeysTest, RegistryKeyListInItsOrder)
{
    FakeHost host({});
    WriteRememberedSettings(host.Record(), CalmoraKeys(), CalmoraDefaults());
    std::vector<DescriptorKeyID> calmora;
    for (const char* k : {"gauS", "ampL", "Shrp", "ansO", "alpA", "sgmA", "gfcT", "aadL", "aadA", "gprC", "fstA",
                          "altA", "iteR", "Intr", "thrD", "gpuB", "dspM"})
        calmora.push_back(FourCC(k));
    EXPECT_EQ(host.m_Registry[kCalmoraUuid].Keys(), calmora);
    EXPECT_TRUE(host.m_bLastRegisterPersistent);

    WriteRememberedSettings(host.Record(), AcutixKeys(), AcutixDefaults());
    std::vector<DescriptorKeyID> acutix;
    for (const char* k : {"Rds ", "amtU", "amtD", "Gmm ", "Thsh", "higH", "ligT", "mdtN", "shdW", "dspM"})
        acutix.push_back(FourCC(k));
    EXPECT_EQ(host.m_Registry[kAcutixUuid].Keys(), acutix);
    EXPECT_EQ(host.LiveActionDescriptors(), 0);
    EXPECT_EQ(host.m_iSuitesHeld, 0);
}

TEST(ScriptingKeysTest, AcutixRecordsOnlyChangedParameters)
{
    FakeHost host({});
    AcutixBlock block = AcutixDefaults();
    block.params.threshold = 0.1f;
    block.settings.display = 2;
    WriteScriptingParameters(host.Record(), AcutixKeys(), block);
    ASSERT_NE(host.Recorded(), nullptr);
    EXPECT_EQ(host.Recorded()->Keys(), std::vector<DescriptorKeyID>{FourCC("Thsh")});
    EXPECT_NEAR(host.Recorded()->Find(FourCC("Thsh"))->number, 10.0, 1e-5);
}

TEST(ScriptingKeysTest, FirstUseHasNoRegistryEntry)
{
    FakeHost host({});
    CalmoraBlock block = CalmoraDefaults();
    ReadRememberedSettings(host.Record(), CalmoraKeys(), block);
    const CalmoraBlock defaults = CalmoraDefaults();
    EXPECT_EQ(std::memcmp(&block, &defaults, sizeof(block)), 0);
    EXPECT_EQ(host.m_iSuitesHeld, 0);
}

TEST(ScriptingKeysTest, WithoutTheBasicSuiteNothingHappens)
{
    FakeHost::Options o;
    o.basicSuite = false;
    FakeHost host(o);
    host.SetDescriptor(Descriptor({UnitFloat(FourCC("ampL"), unitPixels, 40)}));
    CalmoraBlock block = CalmoraDefaults();
    ReadRememberedSettings(host.Record(), CalmoraKeys(), block);
    ReadScriptingParameters(host.Record(), CalmoraKeys(), block);
    WriteRememberedSettings(host.Record(), CalmoraKeys(), block);
    WriteScriptingParameters(host.Record(), CalmoraKeys(), block);
    EXPECT_FLOAT_EQ(block.params.amplitude, 60);
    EXPECT_EQ(host.m_iDisposed, 0);
    EXPECT_TRUE(host.m_Registry.empty());
}

TEST(ScriptingKeysTest, WithoutProceduresOnlyThatSideIsSkipped)
{
    FakeHost host({});
    host.SetDescriptor(Descriptor({UnitFloat(FourCC("ampL"), unitPixels, 40)}));
    host.Scripting().writeDescriptorProcs = nullptr;
    CalmoraBlock block = CalmoraDefaults();
    ReadScriptingParameters(host.Record(), CalmoraKeys(), block);
    EXPECT_FLOAT_EQ(block.params.amplitude, 40);
    WriteScriptingParameters(host.Record(), CalmoraKeys(), block);
    EXPECT_EQ(host.Scripting().descriptor, nullptr);
}

std::string FailureText(FakeHost& host, void (*operation)(FakeHost&))
{
    try {
        operation(host);
    } catch (const ExceptionSPErr& e) {
        return e.what();
    }
    return "";
}

TEST(ScriptingKeysTest, EveryHostFailureNamesTheOperation)
{
    const struct {
        const char* failing;
        int32_t code;
        void (*operation)(FakeHost&);
        std::string text;
    } cases[] = {
        {"AcquireSuite", -9,
         [](FakeHost& h) {
             CalmoraBlock b = CalmoraDefaults();
             ReadRememberedSettings(h.Record(), CalmoraKeys(), b);
         },
         "AcquireSuite(61e608b0-40fd-11d1-8da3-00c04fd5f7ee, 1): -9"},
        {"Get", -5,
         [](FakeHost& h) {
             CalmoraBlock b = CalmoraDefaults();
             ReadRememberedSettings(h.Record(), CalmoraKeys(), b);
         },
         "m_RegistryProcs->Get: -5"},
        {"Make", -6, [](FakeHost& h) { WriteRememberedSettings(h.Record(), CalmoraKeys(), CalmoraDefaults()); },
         "m_DescriptorProcs->Make(): -6"},
        {"Register", -7, [](FakeHost& h) { WriteRememberedSettings(h.Record(), CalmoraKeys(), CalmoraDefaults()); },
         "m_RegistryProcs->Register: -7"},
        {"PutUnitFloat", -8, [](FakeHost& h) { WriteRememberedSettings(h.Record(), CalmoraKeys(), CalmoraDefaults()); },
         "PutKeysRegistry::PutFloat(67617553): -8"},
        {"PutFloat", -8, [](FakeHost& h) { WriteRememberedSettings(h.Record(), CalmoraKeys(), CalmoraDefaults()); },
         "PutKeysRegistry::PutPercent(53687270): -8"},
        {"PutEnumerated", -8, [](FakeHost& h) { WriteRememberedSettings(h.Record(), AcutixKeys(), AcutixDefaults()); },
         "PutKeysRegistry::PutEnum(6473704d): -8"},
        {"putBooleanProc", -3,
         [](FakeHost& h) { WriteScriptingParameters(h.Record(), CalmoraKeys(), CalmoraDefaults()); },
         "PutKeysAction::PutBoolean(616c7441): -3"},
        {"putUnitFloatProc", -3,
         [](FakeHost& h) {
             CalmoraBlock b = CalmoraDefaults();
             b.params.sharpness = 0.1f; // a percent goes through PutFloat
             WriteScriptingParameters(h.Record(), CalmoraKeys(), b);
         },
         "PutKeysAction::PutFloat(53687270): -3"},
        {"getUnitFloatProc", -4,
         [](FakeHost& h) {
             h.SetDescriptor(Descriptor({UnitFloat(FourCC("ampL"), unitPixels, 1)}));
             CalmoraBlock b = CalmoraDefaults();
             ReadScriptingParameters(h.Record(), CalmoraKeys(), b);
         },
         "GetKeysAction::GetFloat(616d704c): -4"},
        {"getEnumeratedProc", -4,
         [](FakeHost& h) {
             h.SetDescriptor(Descriptor({Enumerated(FourCC("Intr"), FourCC("Intp"), FourCC("inT1"))}));
             CalmoraBlock b = CalmoraDefaults();
             ReadScriptingParameters(h.Record(), CalmoraKeys(), b);
         },
         "GetKeysAction::GetEnum(496e7472): -4"},
        {"GetKey", -2,
         [](FakeHost& h) {
             WriteRememberedSettings(h.Record(), CalmoraKeys(), CalmoraDefaults());
             h.m_Failures["GetKey"] = -2;
             CalmoraBlock b = CalmoraDefaults();
             ReadRememberedSettings(h.Record(), CalmoraKeys(), b);
         },
         "GetKeysRegistry::GetKey(0): -2"},
        {"GetBoolean", -2,
         [](FakeHost& h) {
             WriteRememberedSettings(h.Record(), CalmoraKeys(), CalmoraDefaults());
             h.m_Failures["GetBoolean"] = -2;
             CalmoraBlock b = CalmoraDefaults();
             ReadRememberedSettings(h.Record(), CalmoraKeys(), b);
         },
         "GetKeysRegistry::GetBoolean(66737441): -2"},
    };
    for (const auto& c : cases) {
        FakeHost host({});
        if (std::string(c.failing) != "GetKey" && std::string(c.failing) != "GetBoolean")
            host.m_Failures[c.failing] = c.code;
        EXPECT_EQ(FailureText(host, c.operation), c.text) << c.failing;
        // Nothing is left held, whatever failed.
        EXPECT_EQ(host.m_iSuitesHeld, 0) << c.failing;
        EXPECT_EQ(host.LiveActionDescriptors(), 0) << c.failing;
    }
}

TEST(ScriptingKeysTest, MissingBasicSuiteIsAnErrorForTheReadersAndWriters)
{
    try {
        GetKeysRegistry reader(nullptr, kCalmoraUuid);
        FAIL();
    } catch (const ExceptionSPErr& e) {
        EXPECT_STREQ(e.what(), "gFilterRecord->sSPBasic is NULL: -30900");
    }
    try {
        PutKeysRegistry writer(nullptr, kCalmoraUuid);
        FAIL();
    } catch (const ExceptionSPErr& e) {
        EXPECT_STREQ(e.what(), "gFilterRecord->sSPBasic == NULL: -30900");
        EXPECT_STREQ(e.Clone()->what(), e.what());
    }
}

} // namespace
