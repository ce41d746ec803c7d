#include <gtest/gtest.h>

#include <algorithm>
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

// Between two knots every setting lies between the knots' values (the angular step no finer than
// the rule allows) and the iterations are one of theirs; at a knot the suggestion is the knot; outside the knots the nearer knot's settings hold,
// with only the strength following the noise.
TEST(SuggestedSettings, SettingsFollowTheKnotsWithoutOvershoot)
{
    const SuggestionRule& rule = FittedSuggestionRule();
    auto between = [](double v, double a, double b) { return v >= std::min(a, b) - 1e-4 && v <= std::max(a, b) + 1e-4; };
    for (float sigma = 1.0f; sigma <= 59.0f; sigma *= 1.02f) {
        SCOPED_TRACE(sigma);
        const SmoothingParameters p = SuggestSettings(sigma);
        size_t hi = 0;
        while (hi < rule.knots.size() && rule.knots[hi].sigma < sigma)
            ++hi;
        const SuggestionKnot& a = rule.knots[hi == 0 ? 0 : hi - 1];
        const SuggestionKnot& b = rule.knots[std::min(hi, rule.knots.size() - 1)];
        EXPECT_TRUE(p.iterations == a.iterations || p.iterations == b.iterations);
        EXPECT_TRUE(between(p.sharpness, a.sharpness, b.sharpness));
        EXPECT_TRUE(between(p.anisotropy, a.anisotropy, b.anisotropy));
        EXPECT_TRUE(between(p.alpha, a.alpha, b.alpha));
        EXPECT_TRUE(between(p.sigma, a.geometry, b.geometry));
        EXPECT_TRUE(between(p.dl, a.dl, b.dl));
        // The angular step is never finer than the rule's finest.
        EXPECT_TRUE(between(p.da, std::max(a.da, rule.finestAngle), std::max(b.da, rule.finestAngle)));
        if (&a != &b) {
            EXPECT_TRUE(between(Strength(p), a.strength, b.strength)) << Strength(p);
        } else if (sigma < a.sigma) {
            EXPECT_LT(Strength(p), a.strength); // less noise than the first knot: less smoothing
        } else {
            EXPECT_GE(Strength(p), a.strength);
        }
    }
    for (const SuggestionKnot& k : rule.knots) {
        const SmoothingParameters p = SuggestSettings(k.sigma);
        EXPECT_EQ(p.iterations, k.iterations) << k.sigma;
        EXPECT_NEAR(Strength(p), k.strength, 1e-3 * k.strength) << k.sigma;
        EXPECT_FLOAT_EQ(p.dl, k.dl) << k.sigma;
    }
    // Beyond σ 60 the strength stops growing, so the cost stays bounded.
    EXPECT_EQ(Strength(SuggestSettings(200.0f)), Strength(SuggestSettings(1e30f)));
    EXPECT_TRUE(std::isfinite(Strength(SuggestSettings(std::numeric_limits<float>::infinity()))));
}

// The detail factor: texture lowers the strength, a smooth picture raises it, within bounds, and an
// unknown detail leaves the knots' strength alone.
TEST(SuggestedSettings, DetailScalesTheStrengthWithinItsBounds)
{
    const float sigma = 20.0f;
    const float plain = Strength(SuggestSettings(sigma, 0.0f));
    const float smooth = Strength(SuggestSettings(sigma, 1.0f));
    const float textured = Strength(SuggestSettings(sigma, 4.0f));
    EXPECT_GT(smooth, plain);
    EXPECT_LT(textured, smooth);
    const SuggestionRule& rule = FittedSuggestionRule();
    for (float detail : {1e-6f, 1e6f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        const float factor = DetailFactor(rule, detail, sigma);
        EXPECT_GE(factor, 0.2f) << detail;
        EXPECT_LE(factor, 6.0f) << detail;
    }
    EXPECT_EQ(DetailFactor(rule, 0.0f, sigma), 1.0f);
    // The same settings apart from the amplitude.
    const SmoothingParameters a = SuggestSettings(sigma, 0.0f), b = SuggestSettings(sigma, 4.0f);
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_EQ(a.dl, b.dl);
    EXPECT_EQ(a.alpha, b.alpha);
}

// No noise, or an estimate that is no number, leaves the image as it is.
TEST(SuggestedSettings, NoNoiseMeansNoSmoothing)
{
    for (float sigma : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(SuggestSettings(sigma).amplitude, 0.0f) << sigma;
    EXPECT_LT(SuggestSettings(0.3f).amplitude, 0.1f * SuggestSettings(5.0f).amplitude); // light noise, light smoothing
}

} // namespace
} // namespace calmora
