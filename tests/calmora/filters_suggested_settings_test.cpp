#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "calmora/SmoothingParameters.h"
#include "calmora/SuggestedSettings.h"

namespace calmora {
namespace {

float Strength(const SmoothingParameters& p) { return p.amplitude * static_cast<float>(p.iterations); }

// Across the whole range of noise levels, and beyond it, every suggestion is a record the
// engine takes: within the dialog's limits, finite, with the fields the rule does not set at
// their defaults.
TEST(SuggestedSettings, EverySuggestionIsAUsableRecord)
{
    SmoothingParameters defaults;
    SetDefaults(defaults);
    for (float sigma = 0.25f; sigma <= 120.0f; sigma *= 1.05f) {
        const SmoothingParameters p = SuggestSettings(sigma);
        SCOPED_TRACE(sigma);
        for (float v : {p.amplitude, p.sharpness, p.anisotropy, p.alpha, p.sigma, p.dl, p.da})
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_GT(p.amplitude, 0.0f);
        EXPECT_GE(p.sharpness, 0.0f);
        EXPECT_GE(p.anisotropy, 0.0f);
        EXPECT_LE(p.anisotropy, 1.0f);
        EXPECT_GE(p.alpha, 0.0f);
        EXPECT_GE(p.sigma, 0.0f);
        EXPECT_GE(p.dl, 0.1f);
        EXPECT_GE(p.da, 1.0f);
        EXPECT_LE(p.da, 360.0f);
        EXPECT_GE(p.iterations, 1);
        EXPECT_LE(p.iterations, 3);
        EXPECT_EQ(p.value_scale, defaults.value_scale);
        EXPECT_EQ(p.initial_gaussian, defaults.initial_gaussian);
        EXPECT_EQ(p.gfact, defaults.gfact);
        EXPECT_EQ(p.gauss_prec, defaults.gauss_prec);
        EXPECT_EQ(p.interpolation, defaults.interpolation);
        EXPECT_EQ(p.stage_display, 0);
        EXPECT_EQ(p.fast_approx, defaults.fast_approx);
        EXPECT_EQ(p.alt_amplitude, defaults.alt_amplitude);
    }
}

// More noise never gets less smoothing, and a small change of the estimate never makes a jump:
// neighbouring estimates of one image must give close results.
TEST(SuggestedSettings, StrengthGrowsSmoothlyWithTheNoise)
{
    float previous = 0;
    for (float sigma = 0.5f; sigma <= 80.0f; sigma *= 1.02f) {
        const float strength = Strength(SuggestSettings(sigma));
        SCOPED_TRACE(sigma);
        EXPECT_GE(strength, previous);
        if (previous > 0 && sigma < 60.0f) {
            EXPECT_LT(strength, previous * 1.15f);
        }
        previous = strength;
    }
    // Beyond the fitted range the strength stops growing, so the cost stays bounded.
    EXPECT_EQ(Strength(SuggestSettings(200.0f)), Strength(SuggestSettings(1e30f)));
    EXPECT_TRUE(std::isfinite(Strength(SuggestSettings(std::numeric_limits<float>::infinity()))));
}

// No noise, or an estimate that is no number, leaves the image as it is.
TEST(SuggestedSettings, NoNoiseMeansNoSmoothing)
{
    for (float sigma : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(SuggestSettings(sigma).amplitude, 0.0f) << sigma;
    EXPECT_LT(SuggestSettings(0.3f).amplitude, 2.0f);
}

} // namespace
} // namespace calmora
