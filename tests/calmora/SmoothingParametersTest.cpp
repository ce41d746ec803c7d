#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "calmora/SmoothingParameters.h"

namespace calmora {
namespace {

TEST(SmoothingParametersTest, DefaultsFillEveryFieldAndLeavePaddingAlone)
{
    SmoothingParameters p;
    std::memset(&p, 0xAB, sizeof p);
    SetDefaults(p);
    EXPECT_EQ(p.value_scale, 1.0f);
    EXPECT_EQ(p.initial_gaussian, 0.0f);
    EXPECT_EQ(p.amplitude, 60.0f);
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

struct OptionCase {
    const char* name;
    std::function<void(SmoothingParameters&)> change; // applied to defaults with both flags cleared
    const char* expected;
};

class OptionStringTest : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionStringTest, WritesChangedOptionsWithTheirNumberFormat)
{
    SmoothingParameters p;
    SetDefaults(p);
    p.fast_approx = 0;
    p.alt_amplitude = 0;
    GetParam().change(p);
    EXPECT_EQ(OptionString(p), GetParam().expected);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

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
                       p.amplitude = kNaN;
                       p.gfact = kNaN;
                       p.dl = 0.4f;
                   },
                   "-dl 0.4"},
        OptionCase{"StageDisplayIsNoOption", [](SmoothingParameters& p) { p.stage_display = 4; }, ""}),
    [](const testing::TestParamInfo<OptionCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace calmora
