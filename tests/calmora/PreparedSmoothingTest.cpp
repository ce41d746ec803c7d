// What a run derives from its parameters: the check, the border and the angle sequence.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "calmora/PreparedSmoothing.h"
#include "common/Exception.h"

namespace calmora::test {
namespace {

SmoothingParameters Defaults()
{
    SmoothingParameters p{};
    SetDefaults(p);
    return p;
}

// Turns the outcome into text: the exception's message, or "" when the parameters are accepted.
// Other exception types pass through and fail the test.
std::string Refusal(const SmoothingParameters& p)
{
    try {
        PrepareSmoothing(p);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

TEST(SmoothingPlan, RefusesParametersThatCannotMakeARun)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float SmoothingParameters::*field;
        float value;
        const char* expected; // the whole text, or a part naming the field
    };
    // The expected texts also fix which check answers first. NaN in dl fails dl>0 and gets that
    // message, while infinity passes it and is reported as not finite. Likewise da 0.5 is positive
    // but below the minimum of 1.
    const Case cases[] = {
        {&SmoothingParameters::dl, 0.0f, "dl>0, da>0, gauss_prec>0"},
        {&SmoothingParameters::dl, -1.0f, "dl>0, da>0, gauss_prec>0"},
        {&SmoothingParameters::dl, nan, "dl>0, da>0, gauss_prec>0"},
        {&SmoothingParameters::da, 0.0f, "dl>0, da>0, gauss_prec>0"},
        {&SmoothingParameters::gauss_prec, -0.1f, "dl>0, da>0, gauss_prec>0"},
        {&SmoothingParameters::dl, inf, "dl is not a finite number"},
        {&SmoothingParameters::amplitude, nan, "amplitude is not a finite number"},
        {&SmoothingParameters::sigma, inf, "sigma is not a finite number"},
        {&SmoothingParameters::gfact, -inf, "gfact is not a finite number"},
        {&SmoothingParameters::value_scale, nan, "value_scale is not a finite number"},
        {&SmoothingParameters::initial_gaussian, nan, "initial_gaussian is not a finite number"},
        {&SmoothingParameters::da, 0.5f, "da is 0.5, it must be at least 1"},
        {&SmoothingParameters::amplitude, -1.0f, "amplitude is -1, it must not be negative"},
        {&SmoothingParameters::amplitude, 3e38f, "amplitude 3e+38 is too large"},
    };
    for (const Case& c : cases) {
        SmoothingParameters p = Defaults();
        // One field is changed on fresh defaults, so a refusal can only come from that field.
        p.*c.field = c.value;
        const std::string text = Refusal(p);
        EXPECT_NE(text.find(c.expected), std::string::npos) << "got \"" << text << "\" for " << c.expected;
    }
    SmoothingParameters p = Defaults();
    p.gauss_prec = 0.0f; // accepted: every curve is empty
    EXPECT_EQ(Refusal(p), "");
    EXPECT_EQ(Refusal(Defaults()), "");
}

// The expected borders agree with 2 * gauss_prec * sqrt(2 * amplitude), cut to a whole number and
// capped at 100: 60 and 2 give 43.8, so 43; 1000 and 3 give 268, so 100. Doubling 3e38 exceeds the
// float range, and the cap must still hold.
TEST(SmoothingPlan, BorderFormula)
{
    struct Case {
        float amplitude, gauss_prec;
        int border;
    } const cases[] = {
        {60, 2, 43}, {100, 2, 56}, {1000, 3, 100}, {0, 2, 0}, {60, 0, 0}, {3e38f, 2, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlockBorder(c.amplitude, c.gauss_prec), c.border) << c.amplitude << ", " << c.gauss_prec;
    EXPECT_EQ(PrepareSmoothing(Defaults()).border, 43);
}

// The expected angles are centred in the circle: the first is half the remainder of 360 divided by
// da's whole part. For 50 the remainder is 10, so 8 angles run from 5 to 355; for 7.5 it is 360
// mod 7 = 3, so 48 angles run from 1.5 to 354. A step of 400 leaves the single angle 180.
TEST(SmoothingPlan, AngleSequences)
{
    struct Case {
        float da;
        size_t count;
        float first, last;
    } const cases[] = {
        {30, 12, 0, 330}, {50, 8, 5, 355}, {7.5f, 48, 1.5f, 354}, {400, 1, 180, 180}, {360, 1, 0, 0}, {1, 360, 0, 359},
    };
    for (const Case& c : cases) {
        const std::vector<float> angles = AngleSequence(c.da);
        // Must stop the test on a mismatch, since front() and back() are undefined on an empty
        // vector.
        ASSERT_EQ(angles.size(), c.count) << c.da;
        EXPECT_EQ(angles.front(), c.first) << c.da;
        // Compared within a few float steps, unlike the first angle, which must match exactly.
        EXPECT_FLOAT_EQ(angles.back(), c.last) << c.da;
    }
}

} // namespace
} // namespace calmora::test
