/*
 * Checks the defaults, the field tables and the option string of the smoothing parameters.
 * SetDefaults is first run over records filled with a marker byte, then both tables are compared
 * with hand-written layouts and tested for clashes within and between them. The option string
 * tests are table-driven: each case edits a default record through a small function, and the
 * string built from the result must match exactly. No state is shared between tests, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <span>
#include <string>

#include "calmora/SmoothingParameters.h"
#include "tests/support/ParameterTableChecks.h"

namespace calmora {
namespace {

TEST(SmoothingParametersTest, DefaultsFillEveryFieldAndLeavePaddingAlone)
{
    SmoothingParameters p;
    // The marker makes omissions visible: a field SetDefaults skipped would still hold 0xAB bytes
    // and fail its comparison below.
    std::memset(&p, 0xAB, sizeof p);
    SetDefaults(p);
    EXPECT_EQ(p.value_scale, 1.0f);
    EXPECT_EQ(p.initial_gaussian, 0.0f);
    EXPECT_EQ(p.amplitude, 60.0f);
    // The comparison is exact, so the f suffix matters: 0.7 as a double is not equal to 0.7f.
    EXPECT_EQ(p.sharpness, 0.7f);
    EXPECT_EQ(p.anisotropy, 0.3f);
    EXPECT_EQ(p.alpha, 0.6f);
    EXPECT_EQ(p.sigma, 1.1f);
    EXPECT_EQ(p.gfact, 1.0f);
    EXPECT_EQ(p.dl, 0.8f);
    EXPECT_EQ(p.da, 30.0f);
    EXPECT_EQ(p.gauss_prec, 2.0f);
    EXPECT_EQ(p.interpolation, 0);
    EXPECT_EQ(p.stage_display, 0);
    EXPECT_EQ(p.iterations, 1);
    EXPECT_EQ(p.fast_approx, 1);
    EXPECT_EQ(p.alt_amplitude, 1);
    // Defaults have to be set field by field. Assigning a whole zeroed record would turn these
    // bytes into 0.
    EXPECT_EQ(p.padding[0], 0xAB);
    EXPECT_EQ(p.padding[1], 0xAB);

    PluginSettings s;
    std::memset(&s, 0xAB, sizeof s);
    SetDefaults(s);
    EXPECT_EQ(s.threads, 0);
    EXPECT_EQ(s.gpu, 1);
    EXPECT_EQ(s.display, 0);
    EXPECT_EQ(s.padding[0], 0xAB);
}

// The record layouts and defaults as they were before the tables; the key order is the
// remembered-settings list.
constexpr ExpectedField kSmoothingFields[] = {
    {"value_scale", 0, ValueType::Float, 1.0f, "", 0},
    {"initial_gaussian", 4, ValueType::Float, 0.0f, "gauS", 1},
    {"amplitude", 8, ValueType::Float, 60.0f, "ampL", 2},
    {"sharpness", 12, ValueType::Percent, 0.7f, "Shrp", 3},
    {"anisotropy", 16, ValueType::Percent, 0.3f, "ansO", 4},
    {"alpha", 20, ValueType::Percent, 0.6f, "alpA", 5},
    {"sigma", 24, ValueType::Percent, 1.1f, "sgmA", 6},
    {"gfact", 28, ValueType::Percent, 1.0f, "gfcT", 7},
    {"dl", 32, ValueType::Percent, 0.8f, "aadL", 8},
    {"da", 36, ValueType::Float, 30.0f, "aadA", 9},
    {"gauss_prec", 40, ValueType::Percent, 2.0f, "gprC", 10},
    {"interpolation", 44, ValueType::Enumeration, 0, "Intr", 14},
    {"stage_display", 48, ValueType::Enumeration, 0, "", 0},
    {"iterations", 52, ValueType::Integer, 1, "iteR", 13},
    {"fast_approx", 56, ValueType::Boolean, 1, "fstA", 11},
    {"alt_amplitude", 57, ValueType::Boolean, 1, "altA", 12},
};
// Columns are name, byte offset, type, default, key and key order. A Boolean takes one byte, as
// offsets 56 and 57 above show, so gpu at 4 and display at 8 leave bytes 5 to 7 as padding.
constexpr ExpectedField kSettingsFields[] = {
    {"threads", 0, ValueType::Integer, 0, "thrD", 1},
    {"gpu", 4, ValueType::Boolean, 1, "gpuB", 2},
    {"display", 8, ValueType::Enumeration, 0, "dspM", 3},
};

TEST(SmoothingParameterTableTest, RowsMatchTheRecords)
{
    // sizeof does not evaluate its operand, so no record is built here; only the declared size of
    // the padding is used.
    ExpectTableMatchesLayout(kSmoothingParameterTable, std::span(kSmoothingFields),
                             sizeof SmoothingParameters{}.padding);
    ExpectTableMatchesLayout(kPluginSettingsTable, std::span(kSettingsFields), sizeof PluginSettings{}.padding);
}

TEST(SmoothingParameterTableTest, ColumnsAreConsistent)
{
    // One key set goes through both calls, while control ids are gathered per table so that the
    // loop at the end can compare them.
    std::set<uint32_t> keys;
    std::set<int32_t> parameterControls, settingsControls;
    ExpectColumnsConsistent(kSmoothingParameterTable, keys, parameterControls);
    ExpectColumnsConsistent(kPluginSettingsTable, keys, settingsControls);
    // The set starts empty, so one of the two calls must have added this key, which is in neither
    // expected field list above.
    EXPECT_TRUE(keys.count(FourCC("nrmA")));
    ExpectRanksArePermutation(kSmoothingParameterTable, [](const auto& row) { return row.option.order; });
    ExpectRanksArePermutation(kSmoothingParameterTable, [](const auto& row) { return row.scripting.order; });
    ExpectRanksArePermutation(kPluginSettingsTable, [](const auto& row) { return row.scripting.order; });
    for (const int32_t id : settingsControls)
        EXPECT_FALSE(parameterControls.count(id)) << "control " << id << " used twice";
}

struct OptionCase {
    // Becomes the last part of the test name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    std::function<void(SmoothingParameters&)> change; // applied to defaults with both flags cleared
    const char* expected;
};

class OptionStringTest : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionStringTest, WritesChangedOptionsWithTheirNumberFormat)
{
    SmoothingParameters p;
    SetDefaults(p);
    // Both flags default to 1 and would add "-fast -alt" to each expected string. They are cleared
    // before the case's change runs, so a case can still turn them on again.
    p.fast_approx = 0;
    p.alt_amplitude = 0;
    GetParam().change(p);
    EXPECT_EQ(OptionString(p), GetParam().expected);
}

// At namespace scope, a lambda can use it without a capture.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The number cases fix the format: at most three decimals, trailing decimal zeros dropped, then a
// cut to eight characters that never shortens the integer part. So 12345.678 gives 12345.67, and
// -123456.5 is cut to "-123456." and loses the bare point. 123456789 prints as 123456792, the
// nearest float.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionStringTest,
    testing::Values(
        OptionCase{"AllDefaultsNoFlags", [](SmoothingParameters&) {}, ""},
        OptionCase{"DefaultFlags", [](SmoothingParameters& p) { p.fast_approx = p.alt_amplitude = 1; }, "-fast -alt"},
        OptionCase{"AmplitudeIterationsAlt",
                   [](SmoothingParameters& p) {
                       p.amplitude = 40;
                       p.iterations = 3;
                       p.alt_amplitude = 1;
                   },
                   "-dt 40 -iter 3 -alt"},
        OptionCase{"EveryOptionInOrder",
                   [](SmoothingParameters& p) {
                       // Each value set here differs from its default, if only by 1, since an
                       // option equal to its default is left out. The expected order is not the
                       // record order: -gauss follows -sigma, and -iter comes before -fact.
                       p.amplitude = 61;
                       p.sharpness = 0.5f;
                       p.anisotropy = 0.25f;
                       p.alpha = 1;
                       p.sigma = 2;
                       p.initial_gaussian = 0.5f;
                       p.iterations = 4;
                       p.gfact = 3;
                       p.dl = 0.5f;
                       p.da = 45;
                       p.gauss_prec = 3;
                       p.interpolation = 1;
                       p.fast_approx = p.alt_amplitude = 1;
                   },
                   "-dt 61 -p 0.5 -a 0.25 -alpha 1 -sigma 2 -gauss 0.5 -iter 4 -fact 3 -dl 0.5 -da 45 -prec 3 "
                   "-interp 1 -fast -alt"},
        OptionCase{"InterpolationTwo", [](SmoothingParameters& p) { p.interpolation = 2; }, "-interp 2"},
        OptionCase{"AngularStepLimit", [](SmoothingParameters& p) { p.da = 360; }, "-da 360"},
        OptionCase{"NegativeFactor", [](SmoothingParameters& p) { p.gfact = -2; }, "-fact -2"},
        OptionCase{"TwoDecimals", [](SmoothingParameters& p) { p.sharpness = 0.35f; }, "-p 0.35"},
        OptionCase{"RoundedToThreeDecimals", [](SmoothingParameters& p) { p.alpha = 12.3456f; }, "-alpha 12.346"},
        OptionCase{"CutToEightCharacters", [](SmoothingParameters& p) { p.amplitude = 12345.678f; }, "-dt 12345.67"},
        OptionCase{"SevenIntegerCharacters", [](SmoothingParameters& p) { p.amplitude = 1234567; }, "-dt 1234567"},
        OptionCase{"SevenWithSignCutsDecimals", [](SmoothingParameters& p) { p.gfact = -123456.5f; }, "-fact -123456"},
        OptionCase{"EightIntegerDigitsKept", [](SmoothingParameters& p) { p.amplitude = 10000000; }, "-dt 10000000"},
        OptionCase{"NineIntegerDigitsKept", [](SmoothingParameters& p) { p.amplitude = 123456789; }, "-dt 123456792"},
        OptionCase{"NegativeMillionKept", [](SmoothingParameters& p) { p.gfact = -1000000; }, "-fact -1000000"},
        OptionCase{"IntegerZerosKept", [](SmoothingParameters& p) { p.da = 100; }, "-da 100"},
        OptionCase{"ComparedExactlyInSinglePrecision",
                   [](SmoothingParameters& p) { p.sharpness = std::nextafter(0.7f, 1.0f); }, "-p 0.7"},
        OptionCase{"NaNCountsAsDefault",
                   [](SmoothingParameters& p) {
                       // NaN is unequal to everything, so a plain "differs from the default" test
                       // would write it. The changed dl shows that later options still appear.
                       p.amplitude = kNaN;
                       p.gfact = kNaN;
                       p.dl = 0.4f;
                   },
                   "-dl 0.4"},
        OptionCase{"StageDisplayIsNoOption", [](SmoothingParameters& p) { p.stage_display = 4; }, ""}),
    [](const testing::TestParamInfo<OptionCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace calmora
