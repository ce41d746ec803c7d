/*
 * Checks the arithmetic that sharpening applies to rows of float samples: gamma power, scaling and
 * limiting, tone weighting and the combine step, plus the parameter limits and the progress
 * figure. One group of tests compares single samples with values worked out by hand; the other
 * feeds the same input to two routes, such as baseline and AVX2 or row and single sample, and
 * demands identical bits. The row functions overwrite their input, so those tests give each route
 * its own copy. Random samples come from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "acutix/Combine.h"
#include "acutix/GammaPower.h"
#include "acutix/PreparedSharpen.h"
#include "acutix/SampleRows.h"
#include "acutix/SharpenKernel.h"
#include "common/CImg.h"
#include "common/CImgF.h"
#include "common/Exception.h"
#include "common/SimdPath.h"
#include "support/TestImages.h"

using namespace acutix;

TEST(GammaPower, FollowsTheApproximationNotALibraryPower)
{
    // The power of 1 is not exactly 1, and the exact comparison pins that: replacing the
    // approximation with std::pow would return 1.0f and fail here, although it is closer to the
    // true value.
    EXPECT_EQ(GammaPower(1.0f, 1.8f), 0.9999252f);
    EXPECT_EQ(GammaPower(1.0f, 1.0f / 1.8f), 0.9999252f);
    EXPECT_EQ(GammaPower(0.0f, 1.8f), 0.0f);
    EXPECT_EQ(GammaPower(0.0f, 1.0f / 1.8f), 0.0f);
    // A blurred sample below 0 (the radius-0.25 overshoot) is not a number the approximation handles.
    EXPECT_EQ(GammaPower(-0.056f, 1.0f / 1.8f), 0.0f);
    EXPECT_EQ(GammaPower(-1e-30f, 1.8f), 0.0f);
    for (float p : {0.1f, 1.0f / 1.8f, 1.8f, 5.0f}) {
        // Multiplying by 1.37 spreads the samples evenly over the magnitudes, from 0.001 to about
        // 1.02, so dark values are covered as densely as bright ones.
        for (float v = 0.001f; v <= 1.2f; v *= 1.37f) {
            const float exact = static_cast<float>(std::pow(double(v), double(p)));
            // The error bound is relative, but its floor stops it shrinking to nothing for tiny
            // results. For 0.001 to the power 1.8, about 4e-6, the allowance is 2e-4 × 1e-3 + 1e-6
            // = 1.2e-6 instead of about 8e-10.
            EXPECT_NEAR(GammaPower(v, p), exact, 2e-4f * std::max(exact, 1e-3f) + 1e-6f) << v << "^" << p;
        }
    }
}

TEST(GammaPower, RowGivesTheSameBitsAsEachSampleAlone)
{
    std::vector<float> values = {0.0f, 0.01f, 0.2f, 0.5f, 0.99f, 1.0f, -0.03f};
    // Four is one full group of four floats; seven adds three left over, among them the negative
    // sample, which must still come out as it does alone.
    for (int n : {4, 7}) {
        std::vector<float> row(values.begin(), values.begin() + n);
        GammaPowerRow(row.data(), n, 1.8f);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(row[i], GammaPower(values[i], 1.8f)) << i;
    }
}

// The wide rows against the baseline's, bit for bit: every length around the vector widths, and
// samples the approximation does not handle (negative, zero, subnormal, huge, infinite, NaN).
TEST(GammaPower, WideRowGivesTheBaselineBits)
{
    // The wide functions use instructions that a processor without AVX2 cannot execute, so the
    // test has to leave before the first such call.
    if (!SimdPathRuns(SimdPath::Avx2))
        GTEST_SKIP() << "no AVX2";
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f, -0.0f, 1e-42f, 0.01f, 0.2f, 0.5f, 0.99f, 1.0f, -0.03f, 3e38f, inf, -inf, nan};
    uint32_t state = 11;
    // The special values fill the first 13 places and random ones the rest. With 24 bits left
    // after the shift, dividing by 2^23 and subtracting 0.25 gives samples from -0.25 to just
    // under 1.75, so negatives and values above 1 also occur among the ordinary ones.
    while (values.size() < 41)
        values.push_back(static_cast<float>(testsupport::NextRandom(state) >> 8) / 8388608.0f - 0.25f);
    for (float p : {1.8f, 1.0f / 1.8f, 0.1f, 5.0f}) {
        for (int n = 0; n <= 41; ++n) {
            std::vector<float> baseline(values.begin(), values.begin() + n), wide = baseline;
            GammaPowerRow(baseline.data(), n, p);
            GammaPowerRowAvx2(wide.data(), n, p);
            // Bytes are compared because float equality would reject two identical NaNs and accept
            // 0.0 for -0.0. An empty vector may return a null data pointer, which memcmp must not
            // be given even for zero bytes, hence the test of n first.
            ASSERT_TRUE(n == 0 || std::memcmp(baseline.data(), wide.data(), sizeof(float) * n) == 0)
                << n << " samples, p " << p;
        }
    }
}

// Scaling and limiting on wide vectors against the baseline's rows, bit for bit: the baseline limits
// a NaN in its vectors to 0 but leaves one in its tail of fewer than four floats a NaN, and the
// wide rows must do the same wherever the row ends.
TEST(SampleRows, WideScaleAndClampGiveTheBaselineBits)
{
    if (!SimdPathRuns(SimdPath::Avx2))
        GTEST_SKIP() << "no AVX2";
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> specials = {nan, -0.0f, 1e-42f, 1.5f, -0.25f, inf, -inf, 0.999f, 1.0f};
    // Rotating the nine specials moves each of them through the vector positions and the tail. In
    // a row of 7 floats, offset 6 puts the NaN at index 3, inside the first group of four, while
    // offset 3 puts it at index 6, in the tail of three, where the baseline treats it differently.
    for (size_t offset = 0; offset < specials.size(); ++offset) {
        std::vector<float> values;
        for (size_t k = 0; k < 23; ++k)
            values.push_back(specials[(k + offset) % specials.size()]);
        for (int n = 0; n <= 23; ++n) {
            SCOPED_TRACE(testing::Message() << n << " floats, offset " << offset);
            // The two factors are about 1/255 and 255, the scaling of 8-bit values to 0 … 1 and
            // back. Multiplying the infinities and the subnormal by them is part of the
            // comparison.
            for (float factor : {0.003921569f, 255.0f}) {
                std::vector<float> baseline(values.begin(), values.begin() + n), wide = baseline;
                ScaleRow(baseline.data(), n, factor);
                ScaleRowAvx2(wide.data(), n, factor);
                ASSERT_TRUE(n == 0 || std::memcmp(baseline.data(), wide.data(), sizeof(float) * n) == 0) << factor;
            }
            std::vector<float> baseline(values.begin(), values.begin() + n), wide = baseline;
            ClampRow(baseline.data(), n);
            ClampRowAvx2(wide.data(), n);
            ASSERT_TRUE(n == 0 || std::memcmp(baseline.data(), wide.data(), sizeof(float) * n) == 0);
        }
    }
}

// The wide conversions of 8-bit rows against the image conversions and the scaling they replace,
// bit for bit: every length around the vector width, and floats the rounding must limit (NaN,
// infinities, negatives, halves, values just below and above 255).
TEST(SampleRows, WideScaledConversionsGiveTheBaselineBits)
{
    if (!SimdPathRuns(SimdPath::Avx2))
        GTEST_SKIP() << "no AVX2";
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> specials = {nan,     -0.0f,  1e-42f, -3.0f, 0.5f, 0.49999997f, 1.5f, 254.5f,
                                         255.49f, 255.5f, 1e10f,  inf,   -inf, 0.998f,      0.25f};
    for (float factor : {0.003921569f, 255.0f, 1.0f}) {
        for (int n = 0; n <= 40; ++n) {
            SCOPED_TRACE(testing::Message() << n << " samples, factor " << factor);
            CImg bytes, expectedBytes, wideBytes;
            CImgF floats, expectedFloats;
            // The images are at least one pixel wide so that Row(0) has storage to point at when n
            // is 0; the conversions themselves still receive the true count.
            for (CImg* image : {&bytes, &expectedBytes, &wideBytes})
                image->Allocate(std::max(n, 1), 1, 1, 1);
            floats.Resize(std::max(n, 1), 1, 1);
            expectedFloats.Resize(std::max(n, 1), 1, 1);
            for (int i = 0; i < n; ++i) {
                // The cast wraps modulo 256, for example 7 × 37 + 11 = 270 becomes 14. As 37 is
                // odd, the up to 40 bytes of a row are all different, so a sample written to the
                // wrong place shows up.
                bytes.Row(0)[i] = static_cast<uint8_t>(i * 37 + 11);
                // Near the specials once scaled, wherever the rounding decides.
                floats.Row(0)[i] = specials[static_cast<size_t>(i) % specials.size()] / factor;
            }
            // The reference takes two steps, converting bytes to floats and then scaling them; the
            // wide function does both in one pass and must round no differently.
            expectedFloats.CopyFrom(bytes, 0, 0, 0, 0, n, 1);
            ScaleRow(expectedFloats.Row(0), n, factor);
            // The spare element keeps data() usable as a destination when n is 0.
            std::vector<float> wideFloats(static_cast<size_t>(n) + 1);
            ScaledFromBytesAvx2(bytes.Row(0), wideFloats.data(), n, factor);
            ASSERT_TRUE(n == 0 || std::memcmp(wideFloats.data(), expectedFloats.Row(0), sizeof(float) * n) == 0);

            // ScaleRow works in place, so the reference scales a copy and `floats` stays unscaled
            // as the input of the wide function, which applies the factor itself. CopyTo then does
            // the rounding and limiting to bytes that the wide function has to match.
            CImgF scaled = floats;
            ScaleRow(scaled.Row(0), n, factor);
            scaled.CopyTo(expectedBytes, 0, 0, 0, 0, n, 1);
            ScaledToBytesAvx2(floats.Row(0), wideBytes.Row(0), n, factor);
            ASSERT_TRUE(n == 0 || std::memcmp(wideBytes.Row(0), expectedBytes.Row(0), n) == 0);
        }
    }
}

TEST(ToneWeight, RunsThroughTheFourWeights)
{
    SharpenParameters p;
    p.shadow = 0.1f;
    p.midtone = 0.3f;
    p.light = 0.6f;
    p.highlight = 1.0f;
    // The weight is flat up to 0.25 and then linear between the points 0.25, 0.5, 0.75 and 1. For
    // 0.9 the position in the last segment is (0.9 - 0.75) / 0.25 = 0.6, so the weight is 0.6 of
    // highlight plus 0.4 of light, 0.84.
    const struct {
        float L, F;
    } cases[] = {
        {0.0f, 0.1f},
        {0.25f, 0.1f},
        {0.375f, 0.2f},
        {0.5f, 0.3f},
        {0.625f, 0.45f},
        {0.75f, 0.6f},
        {0.9f, 0.6f * 1.0f + 0.4f * 0.6f},
        {1.0f, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ToneWeight(c.L, p), c.F, 1e-6f) << c.L;
}

TEST(ToneValue, LuminanceForThreeAndFourChannelsElseTheMean)
{
    // The samples are chosen so that the rules give different answers: the luminance of the first
    // three is about 0.27, whereas their mean would be 0.43 and the mean of four 0.55. Two and
    // five channels average to 0.9 / 2 and 2.5 / 5.
    const float pixel[5] = {0.8f, 0.1f, 0.4f, 0.9f, 0.3f};
    EXPECT_FLOAT_EQ(ToneValue(pixel, 1), 0.8f);
    EXPECT_FLOAT_EQ(ToneValue(pixel, 2), 0.45f);
    const float luminance = 0.212671f * 0.8f + 0.71516f * 0.1f + 0.072169f * 0.4f;
    EXPECT_FLOAT_EQ(ToneValue(pixel, 3), luminance);
    EXPECT_FLOAT_EQ(ToneValue(pixel, 4), luminance); // the fourth channel (alpha) does not count
    EXPECT_FLOAT_EQ(ToneValue(pixel, 5), 0.5f);
}

namespace {

// Combines one grey pixel (one source channel in a four-channel block) and returns channel 0.
float CombineOne(float O, float U, const SharpenParameters& p)
{
    // The block pixel has four channels even for a grey source, so the other three are padding.
    // CombineRow writes its result over the blurred row, which is why the answer is read from
    // `blurred`.
    float original[4] = {O, 0, 0, 0};
    float blurred[4] = {U, 0, 0, 0};
    CombineRow(original, blurred, 1, 4, 1, p);
    return blurred[0];
}

} // namespace

TEST(Combine, BrightensAndDarkensBeyondTheThreshold)
{
    SharpenParameters p;
    p.amount_plus = 0.5f;
    p.amount_minus = 2.0f;
    p.threshold = 0.1f;
    SharpenParameters noThreshold = p;
    noThreshold.threshold = 0.0f;
    const float O = 0.5f;
    EXPECT_EQ(CombineOne(O, O - 0.08f, p), O); // inside the threshold
    EXPECT_EQ(CombineOne(O, O + 0.08f, p), O);
    // The threshold is subtracted from the difference and does not merely gate it: a difference of
    // 0.3 with threshold 0.1 acts like 0.2 with none. The effect therefore grows from zero at the
    // threshold, without a jump.
    EXPECT_FLOAT_EQ(CombineOne(O, O - 0.3f, p), CombineOne(O, O - 0.2f, noThreshold));
    EXPECT_FLOAT_EQ(CombineOne(O, O + 0.3f, p), CombineOne(O, O + 0.2f, noThreshold));
    // Brightening is damped by the square root of the distance to white and darkening by that of
    // the distance to black: 0.5 + 0.7071 × 0.2 × 0.5 is about 0.571, and 0.5 - 0.7071 × 0.2 × 2
    // is about 0.217.
    EXPECT_FLOAT_EQ(CombineOne(O, 0.3f, noThreshold), O + std::sqrt(1 - O) * 0.2f * 0.5f);
    EXPECT_FLOAT_EQ(CombineOne(O, 0.7f, noThreshold), O + std::sqrt(O) * -0.2f * 2.0f);
}

TEST(Combine, WhiteIsNeverBrightenedBlackNeverDarkenedAndResultsStayInRange)
{
    SharpenParameters p;
    p.amount_plus = 10.0f;
    p.amount_minus = 10.0f;
    // At white and black the square root factor is zero, so even the amount of 10 changes nothing.
    // The next two cases do overshoot, 0.9 + 0.316 × 0.8 × 10 being about 3.4, and rely on the
    // final limit. Above 1 the root would be taken of a negative number, which the last case
    // guards against.
    EXPECT_EQ(CombineOne(1.0f, 0.0f, p), 1.0f);
    EXPECT_EQ(CombineOne(0.0f, 1.0f, p), 0.0f);
    EXPECT_EQ(CombineOne(0.9f, 0.1f, p), 1.0f);
    EXPECT_EQ(CombineOne(0.1f, 0.9f, p), 0.0f);
    // A 16-bit sample above the host's range scales past 1: white, not a NaN.
    EXPECT_EQ(CombineOne(1.5f, 0.2f, p), 1.0f);
}

TEST(Combine, DefaultsOnlyBrighten)
{
    const SharpenParameters p;
    // The expected value shows the default amount_plus of 0.5 and no threshold; the unchanged
    // result for a brighter blur below it shows that amount_minus defaults to zero.
    EXPECT_FLOAT_EQ(CombineOne(0.4f, 0.2f, p), 0.4f + 0.5f * std::sqrt(0.6f) * 0.2f);
    EXPECT_EQ(CombineOne(0.4f, 0.6f, p), 0.4f);
}

// A row of four-channel pixels is combined four pixels at a time with the tone weights side by
// side; every pixel must get the bits it gets on its own, across all four tone ranges, with and
// without the alpha channel in the source, for the row's tail too.
TEST(Combine, RowOfPixelsEqualsEachPixelAlone)
{
    SharpenParameters p;
    p.amount_plus = 1.7f;
    p.amount_minus = 0.9f;
    p.threshold = 0.01f;
    p.shadow = 0.2f;
    p.midtone = 0.9f;
    p.light = 0.5f;
    p.highlight = 0.1f;
    // 43 pixels make ten groups of four and a tail of three.
    const int width = 43;
    std::vector<float> original(width * 4), blurred(width * 4);
    uint32_t state = 3;
    for (size_t i = 0; i < original.size(); ++i) {
        original[i] = static_cast<float>(i % 29) / 28.0f;
        blurred[i] = static_cast<float>(testsupport::NextRandom(state) >> 8) / 16777216.0f;
    }
    // The luminance weights add up to 1, so three equal channels give a tone equal to their value,
    // up to rounding. That puts these pixels where the choice of range switches and a different
    // comparison in the grouped code would select another segment.
    original[0] = original[1] = original[2] = 0.25f; // on the edges of the ranges
    original[4] = original[5] = original[6] = 0.5f;
    original[8] = original[9] = original[10] = 0.75f;
    for (int sourceChannels : {3, 4}) {
        std::vector<float> row = blurred, alone = blurred;
        CombineRow(original.data(), row.data(), width, 4, sourceChannels, p);
        for (int x = 0; x < width; ++x)
            CombineRow(original.data() + 4 * x, alone.data() + 4 * x, 1, 4, sourceChannels, p);
        for (size_t i = 0; i < row.size(); ++i)
            ASSERT_EQ(row[i], alone[i]) << "sample " << i << ", " << sourceChannels << " source channels";
    }
}

// The wide combine against the baseline's, bit for bit: rows around the vector widths, every
// channel layout, all four tone ranges, samples beyond 0 … 1 and NaN.
TEST(Combine, WideRowGivesTheBaselineBits)
{
    if (!SimdPathRuns(SimdPath::Avx2))
        GTEST_SKIP() << "no AVX2";
    SharpenParameters p;
    p.amount_plus = 1.7f;
    p.amount_minus = 0.9f;
    p.threshold = 0.01f;
    p.shadow = 0.2f;
    p.midtone = 0.9f;
    p.light = 0.5f;
    p.highlight = 0.1f;
    // A block pixel has at least four channels, so sources with one or two leave padding channels.
    // Five channels take the tone from the mean and do not fit a vector evenly.
    const struct {
        int channels, sourceChannels;
    } layouts[] = {{4, 1}, {4, 2}, {4, 3}, {4, 4}, {5, 5}};
    for (const auto& layout : layouts) {
        for (int width : {1, 7, 8, 9, 15, 16, 17, 35}) {
            const size_t floats = static_cast<size_t>(width) * layout.channels;
            std::vector<float> original(floats), blurred(floats);
            uint32_t state = static_cast<uint32_t>(width * 31 + layout.sourceChannels);
            for (size_t i = 0; i < floats; ++i) {
                // Dividing by less than 2^24 and shifting down by 0.05 spreads the originals from
                // -0.05 to about 1.09, so both out-of-range sides reach the combine.
                original[i] = static_cast<float>(testsupport::NextRandom(state) >> 8) / 14680064.0f - 0.05f;
                blurred[i] = static_cast<float>(testsupport::NextRandom(state) >> 8) / 16777216.0f;
            }
            original[0] = std::numeric_limits<float>::quiet_NaN();
            // A single pixel has only four or five floats, so index 9 exists only in the wider
            // rows. It is the second channel of the third pixel with four channels, and the last
            // channel of the second pixel with five.
            if (floats > 9)
                blurred[9] = std::numeric_limits<float>::quiet_NaN();
            std::vector<float> baseline = blurred, wide = blurred;
            CombineRow(original.data(), baseline.data(), width, layout.channels, layout.sourceChannels, p);
            CombineRowAvx2(original.data(), wide.data(), width, layout.channels, layout.sourceChannels, p);
            EXPECT_EQ(std::memcmp(baseline.data(), wide.data(), sizeof(float) * floats), 0)
                << width << " pixels of " << layout.channels << " channels, " << layout.sourceChannels
                << " from the source";
        }
    }
}

TEST(ProgressFraction, CountsPowerPassesOnlyWhenGammaIsNotOne)
{
    BlockFigures f;
    f.iCount = 2;
    f.iSumOuterHeights = 100;
    f.iSumOuterWidths = 50;
    // Total line steps: 2 × 100 (power) + 100 + 50 + 100 (clamp) + 100 = 550, or 350 with gamma 1.
    EXPECT_EQ(ProgressFraction(0, f, true), 0.0f);
    // Half of the steps gives half of 0.999, with 275 of 550 and 175 of 350 alike. A count beyond
    // the total is held at 0.999, and empty figures give 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(ProgressFraction(275, f, true), 0.4995f);
    EXPECT_FLOAT_EQ(ProgressFraction(175, f, false), 0.4995f);
    EXPECT_FLOAT_EQ(ProgressFraction(550, f, true), 0.999f);
    EXPECT_FLOAT_EQ(ProgressFraction(5000, f, false), 0.999f);
    EXPECT_EQ(ProgressFraction(10, BlockFigures{}, true), 0.0f); // nothing published yet
}

TEST(PrepareSharpen, RefusesNonNumbersAndLimitsTheRest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        // A pointer to member lets one table drive every field; `limited` is read only for the
        // accepted rows.
        float SharpenParameters::*field;
        float value;
        const char* error; // nullptr: accepted
        float limited;
    } cases[] = {
        {&SharpenParameters::radius, nan, "radius", 0},
        {&SharpenParameters::amount_plus, inf, "amount_plus", 0},
        {&SharpenParameters::shadow, -inf, "shadow", 0},
        {&SharpenParameters::value_scale, 0.0f, "value_scale", 0},
        {&SharpenParameters::value_scale, -1.0f, "value_scale", 0},
        {&SharpenParameters::value_scale, nan, "value_scale", 0},
        {&SharpenParameters::radius, 0.0f, nullptr, 0.25f},
        {&SharpenParameters::radius, -5.0f, nullptr, 0.25f},
        {&SharpenParameters::radius, 1e30f, nullptr, 500.0f},
        {&SharpenParameters::gamma, 0.0f, nullptr, 0.1f},
        {&SharpenParameters::gamma, 40.0f, nullptr, 5.0f},
        {&SharpenParameters::amount_minus, -2.0f, nullptr, 0.0f},
        {&SharpenParameters::threshold, -0.5f, nullptr, 0.0f},
        {&SharpenParameters::midtone, 3.0f, nullptr, 1.0f},
    };
    for (const auto& c : cases) {
        SharpenParameters p;
        // The other fields keep their defaults, so a refusal or a changed value can come only from
        // the field under test.
        p.*c.field = c.value;
        if (c.error) {
            try {
                PrepareSharpen(p);
                // Reached only if PrepareSharpen returns instead of throwing. The handler then
                // checks that the message names the offending field.
                ADD_FAILURE() << c.error << " " << c.value << " accepted";
            } catch (const Exception& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
        } else {
            const PreparedSharpen prepared = PrepareSharpen(p);
            EXPECT_EQ(prepared.params.*c.field, c.limited) << c.value;
        }
    }
    const PreparedSharpen largest = [] {
        SharpenParameters p;
        p.radius = 1e30f;
        return PrepareSharpen(p);
    }();
    // The border is derived from the limited radius, 500 + 10, not from the given 1e30, which
    // would not fit an int.
    EXPECT_EQ(largest.border, 510);
    // Gamma 1 makes both power passes unnecessary, so `power` is off; the default gamma needs
    // them.
    EXPECT_FALSE(PrepareSharpen([] {
                     SharpenParameters p;
                     p.gamma = 1.0f;
                     return p;
                 }())
                     .power);
    EXPECT_TRUE(PrepareSharpen(SharpenParameters{}).power);
}
