#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "calmora/SmoothingParameters.h"
#include "calmora/SuggestedSettings.h"

namespace calmora {
namespace {

float Strength(const SmoothingParameters& p) { return p.amplitude * static_cast<float>(p.iterations); }

// Across the whole range of noise levels, and beyond it, every suggestion is a record the
// engine takes: finite, within the dialog's limits of every row, with the rows the rule does not
// set at their defaults.
TEST(SuggestedSettings, EverySuggestionIsAUsableRecord)
{
    const std::set<std::string> fitted = {"amplitude", "sharpness", "anisotropy", "alpha", "sigma", "dl", "da", "iterations"};
    SmoothingParameters defaults;
    SetDefaults(defaults);
    for (float sigma = 0.25f; sigma <= 120.0f; sigma *= 1.05f) {
        const SmoothingParameters p = SuggestSettings(sigma);
        SCOPED_TRACE(sigma);
        EXPECT_GT(p.amplitude, 0.0f);
        EXPECT_LE(p.iterations, 3);
        for (const ParameterInfo<SmoothingParameters>& row : kSmoothingParameterTable) {
            const double value = row.Get(p);
            SCOPED_TRACE(row.name);
            EXPECT_TRUE(std::isfinite(value));
            if (row.dialog.hasMinimum) {
                EXPECT_GE(value, row.dialog.minimum);
            }
            if (row.dialog.hasMaximum) {
                EXPECT_LE(value, row.dialog.maximum);
            }
            if (!fitted.count(row.name)) {
                EXPECT_EQ(value, row.Get(defaults));
            }
        }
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
