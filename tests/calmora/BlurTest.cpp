/*
 * Checks the two one-axis line blurs, a recursive Gaussian and a box filter, against properties
 * that hold for either of them and against results worked out by hand. Each blur is bound to a
 * fixed sigma or width and paired with both axes, and the parameterised tests run on every pair,
 * mostly by blurring one noise image in two ways and comparing the results bit for bit. The plain
 * tests that follow cover what is special to one filter: refused arguments, sigmas that filter
 * nothing, impulse responses and the treatment of line ends. All images are built in the test from
 * fixed seeds or constants, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "FilterImages.h"
#include "calmora/Blur.h"
#include "common/Exception.h"
#include "common/SimdPath.h"

namespace calmora {
namespace {

using namespace testing_images;

// A blur with its parameter fixed, in its whole-image and its line-range form, and the line-range
// form on a given vector width.
struct Blur {
    std::string name;
    std::function<void(CImgF&, char)> whole;
    // The two ints are the first line and the number of lines, not a first and a last line.
    std::function<void(CImgF&, char, int, int)> lines;
    std::function<void(CImgF&, char, int, int, SimdPath)> linesOn;
};

// The parameter is captured by value, because the returned functions live on in the test cases
// long after this call has ended.
Blur Recursive(float sigma, const char* name)
{
    return {name, [sigma](CImgF& image, char axis) { RecursiveGaussian(image, axis, sigma); },
            [sigma](CImgF& image, char axis, int first, int count) {
                RecursiveGaussianLines(image, axis, sigma, first, count);
            },
            [sigma](CImgF& image, char axis, int first, int count, SimdPath simd) {
                RecursiveGaussianLines(image, axis, sigma, first, count, simd);
            }};
}

Blur Box(float width, const char* name)
{
    return {name, [width](CImgF& image, char axis) { BoxBlur(image, axis, width); },
            [width](CImgF& image, char axis, int first, int count) { BoxBlurLines(image, axis, width, first, count); },
            [width](CImgF& image, char axis, int first, int count, SimdPath simd) {
                BoxBlurLines(image, axis, width, first, count, simd);
            }};
}

// The names use an underscore for the decimal point, since GoogleTest accepts only letters, digits
// and underscores in a parameter name. Sigma 0.1 is the edge case where the recursive filter
// starts to act, width 1 is the one that must change nothing, and widths 3.9565 and 9.7059 are
// those BoxGaussian uses for sigma 2 and 5.
std::vector<Blur> AllBlurs()
{
    return {Recursive(0.1f, "Recursive0_1"),
            Recursive(0.6f, "Recursive0_6"),
            Recursive(4.0f, "Recursive4"),
            Box(1.0f, "Box1"),
            Box(1.1f, "Box1_1"),
            Box(2.0f, "Box2"),
            Box(3.9565f, "Box3_9565"),
            Box(9.7059f, "Box9_7059")};
}

struct BlurAxis {
    Blur blur;
    char axis;
};

// Eight blurs on two axes give 16 cases. Each case holds its own copy of the blur, so nothing
// refers to the temporary vector after the loop.
std::vector<BlurAxis> AllBlursBothAxes()
{
    std::vector<BlurAxis> cases;
    for (const Blur& blur : AllBlurs())
        for (char axis : {'x', 'y'})
            cases.push_back({blur, axis});
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BlurAxis. Without it a failure would show the parameter as raw bytes.
void PrintTo(const BlurAxis& c, std::ostream* out) { *out << c.blur.name << " along " << c.axis; }

// Builds names such as Box1_1_x. They must be unique within the suite, so two blurs in AllBlurs
// may not share a name.
std::string CaseName(const testing::TestParamInfo<BlurAxis>& info)
{
    return info.param.blur.name + "_" + info.param.axis;
}

class BlurPropertyTest : public testing::TestWithParam<BlurAxis> {};

TEST_P(BlurPropertyTest, ConstantImagesStayConstant)
{
    // A constant survives only if the weights sum to 1 everywhere, also near the ends of a line
    // where samples are missing. The tolerance of 1e-3 on 100 allows for rounding in the sums.
    const auto& [blur, axis] = GetParam();
    for (int channels : {1, 3, 4}) {
        CImgF image;
        image.Resize(23, 17, channels);
        image.Fill(100.0f);
        blur.whole(image, axis);
        for (int y = 0; y < image.m_iHeight; ++y)
            for (int i = 0; i < image.m_iWidth * channels; ++i)
                ASSERT_NEAR(image.Row(y)[i], 100.0f, 1e-3f) << channels << " channels, row " << y << ", float " << i;
    }
}

// Every float of a line goes through the same operations whichever path carries it: the vector
// path (four channels, stride a multiple of 4), the per-channel path (odd stride), a lone channel,
// or the column groups along y.
TEST_P(BlurPropertyTest, VectorAndScalarPathsGiveIdenticalBits)
{
    const auto& [blur, axis] = GetParam();
    const CImgF source = Noise(13, 11, 4);

    CImgF vector = source;
    blur.whole(vector, axis);

    // Declared before the image that is wrapped around it, so the floats outlive their user. A row
    // holds 13 × 4 = 52 floats and the stride is 53, which is no multiple of 4.
    std::vector<float> storage;
    CImgF scalar = WithOddStride(source, storage);
    blur.whole(scalar, axis);
    EXPECT_TRUE(SameBits(vector, scalar));

    // Blurring a channel alone must match the same channel blurred among the others, which also
    // shows that no channel leaks into its neighbour.
    for (int c = 0; c < 4; ++c) {
        CImgF single = Channel(source, c);
        blur.whole(single, axis);
        EXPECT_TRUE(SameBits(Channel(vector, c), single)) << "channel " << c;
    }
}

// Every vector width gives the baseline's bits: 1 to 5 channels on rows whose floats fill every
// size of column group and leave a tail, rows at an odd stride, NaN and infinities among the
// samples, and line ranges that start at any float.
TEST_P(BlurPropertyTest, EveryVectorWidthGivesTheBaselineBits)
{
    const auto& [blur, axis] = GetParam();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int channels = 1; channels <= 5; ++channels) {
        for (bool oddStride : {false, true}) {
            CImgF source = Noise(37, 19, channels, 5);
            // SameBits compares bytes, so a NaN matches a NaN with the same bits, where == would
            // fail. The special values therefore have to spread through the line in the same way
            // on every path.
            source.At(3, 4, 0) = nan;
            source.At(20, 9, channels - 1) = inf;
            source.At(33, 15, 0) = -inf;
            // WithOddStride refills the storage it is given, so a shared vector would overwrite
            // the baseline result before it is compared.
            std::vector<float> baselineStorage, wideStorage;
            CImgF baseline = oddStride ? WithOddStride(source, baselineStorage) : source;
            const int lines = BlurLineCount(source, axis);
            // Five cuts bound four ranges of 3, 1, 7 and all remaining lines, so later ranges
            // start at 3, 4 and 11 rather than at a multiple of a vector width.
            const int cuts[] = {0, 3, 4, 11, lines};
            for (int k = 0; k + 1 < 5; ++k)
                blur.linesOn(baseline, axis, cuts[k], cuts[k + 1] - cuts[k], SimdPath::Baseline);
            for (SimdPath simd : {SimdPath::Avx2, SimdPath::Avx512}) {
                // A width that cannot run here is skipped without a message, so the test passes
                // with no comparison made where neither wide path runs.
                if (!SimdPathRuns(simd))
                    continue;
                CImgF wide = oddStride ? WithOddStride(source, wideStorage) : source;
                for (int k = 0; k + 1 < 5; ++k)
                    blur.linesOn(wide, axis, cuts[k], cuts[k + 1] - cuts[k], simd);
                EXPECT_TRUE(SameBits(baseline, wide))
                    << channels << " channels" << (oddStride ? ", odd stride " : " ") << SimdPathName(simd);
            }
        }
    }
}

TEST_P(BlurPropertyTest, AlongYIsAlongXOfTheTranspose)
{
    const auto& [blur, axis] = GetParam();
    for (int channels : {1, 4}) {
        const CImgF source = Noise(9, 14, channels);
        CImgF direct = source;
        blur.whole(direct, axis);
        // Pixel (x, y) moves to (y, x) with its channels kept together, so the 9 × 14 image
        // becomes 14 × 9 and the other axis now walks the same samples in the same order.
        // Transposing back lines the result up with the direct one.
        CImgF transposed = Transposed(source);
        blur.whole(transposed, axis == 'x' ? 'y' : 'x');
        EXPECT_TRUE(SameBits(direct, Transposed(transposed))) << channels << " channels";
    }
}

// The tensor preparation shares each pass's lines among threads: any split must give the bits of
// the whole-image form.
TEST_P(BlurPropertyTest, LineRangesSplitAnywhereEqualTheWholeImage)
{
    const auto& [blur, axis] = GetParam();
    for (int channels : {1, 2, 4}) {
        const CImgF source = Noise(21, 18, channels);
        CImgF whole = source;
        blur.whole(whole, axis);
        const int lines = BlurLineCount(source, axis);

        // The empty list is the whole image in one call through the range form. {3, 4, 9} gives
        // ranges of 3, 1 and 5 lines and then the rest. Cuts must ascend and stay below the line
        // count, or a range would get a negative count.
        const std::vector<std::vector<int>> splits = {{}, {1}, {lines - 1}, {3, 4, 9}, {5, 6, 7, 8, 15}};
        for (const std::vector<int>& cuts : splits) {
            CImgF split = source;
            int first = 0;
            for (int cut : cuts) {
                blur.lines(split, axis, first, cut - first);
                first = cut;
            }
            blur.lines(split, axis, first, lines - first);
            EXPECT_TRUE(SameBits(whole, split)) << channels << " channels, " << cuts.size() << " cuts";
        }

        // Three threads sharing the pass at once.
        CImgF shared = source;
        std::vector<std::thread> threads;
        const int bounds[] = {0, 7, 8, lines};
        // The index is captured by value because the loop changes it while the threads run.
        // Everything else is captured by reference and stays alive until the joins below. The
        // threads write to one image without a lock, which relies on their line ranges being
        // disjoint.
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&, t] { blur.lines(shared, axis, bounds[t], bounds[t + 1] - bounds[t]); });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_TRUE(SameBits(whole, shared)) << channels << " channels, threads";
    }
}

TEST_P(BlurPropertyTest, LinesOfLengthOneAreUnchanged)
{
    const auto& [blur, axis] = GetParam();
    for (int channels : {1, 4}) {
        // One pixel wide along the axis: each line is a single sample (cp + cn = 1 for the
        // recursive filter).
        const CImgF source = axis == 'x' ? Noise(1, 6, channels) : Noise(6, 1, channels);
        CImgF image = source;
        blur.whole(image, axis);
        // A tolerance instead of SameBits, since weights that sum to 1 only up to rounding may
        // move the last bits of values as large as 255.
        EXPECT_LE(MaxDifference(source, image), 1e-4f) << channels << " channels";
    }
}

// Covers an image that was never sized and one with a width but no rows. Both must come back
// without an exception and with their shape kept.
TEST_P(BlurPropertyTest, EmptyImagesAreLeftAlone)
{
    const auto& [blur, axis] = GetParam();
    CImgF empty;
    blur.whole(empty, axis);
    EXPECT_TRUE(empty.Empty());
    CImgF noRows;
    noRows.Resize(5, 0, 4);
    blur.whole(noRows, axis);
    EXPECT_EQ(noRows.m_iWidth, 5);
}

// Runs every TEST_P above once per case, and CaseName supplies the last part of the test name, as
// in ConstantImagesStayConstant/Box2_x.
INSTANTIATE_TEST_SUITE_P(Blurs, BlurPropertyTest, testing::ValuesIn(AllBlursBothAxes()), CaseName);

TEST(BlurArgumentsTest, BadArgumentsAreRefusedWithAnError)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    CImgF image = Noise(4, 4, 1);
    const CImgF before = image;

    // All calls work on the same image, so each must throw before it writes anything. The axis is
    // case-sensitive, hence the 'X' entry.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"RecursiveGaussian axis z", [&] { RecursiveGaussian(image, 'z', 2.0f); }},
        {"RecursiveGaussian NaN", [&] { RecursiveGaussian(image, 'x', nan); }},
        {"RecursiveGaussian sigma 1e4", [&] { RecursiveGaussian(image, 'y', 1e4f); }},
        {"RecursiveGaussian huge sigma", [&] { RecursiveGaussian(image, 'x', 1e30f); }},
        {"RecursiveGaussian infinite sigma", [&] { RecursiveGaussian(image, 'x', inf); }},
        {"BoxBlur axis X", [&] { BoxBlur(image, 'X', 2.0f); }},
        {"BoxBlur NaN", [&] { BoxBlur(image, 'x', nan); }},
        {"BoxBlur zero", [&] { BoxBlur(image, 'x', 0.0f); }},
        {"BoxBlur negative", [&] { BoxBlur(image, 'y', -3.0f); }},
        {"BoxBlur infinite", [&] { BoxBlur(image, 'y', inf); }},
        {"BoxBlur huge", [&] { BoxBlur(image, 'y', 1e30f); }},
        {"BlurLineCount axis", [&] { BlurLineCount(image, '\0'); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_THROW(call(), Exception) << name;
        EXPECT_TRUE(SameBits(before, image)) << name;
    }
}

TEST(RecursiveGaussianTest, SigmaBelowOneTenthChangesNothing)
{
    const CImgF source = Noise(12, 7, 4);
    // Zero and negative sigmas count as too small to filter and are no error, unlike the NaN and
    // huge values in the test above.
    for (float sigma : {0.0999999f, 0.05f, 0.0f, -2.0f}) {
        for (char axis : {'x', 'y'}) {
            CImgF image = source;
            RecursiveGaussian(image, axis, sigma);
            EXPECT_TRUE(SameBits(source, image)) << sigma << " along " << axis;
        }
    }
    CImgF image = source;
    RecursiveGaussian(image, 'x', 0.1f); // α = 16.95: filters, if only slightly
    EXPECT_FALSE(SameBits(source, image));
}

// The response to a unit impulse: symmetric, summing to 1, and spread like the continuous filter
// k·(α|x| + 1)·e^(−α|x|) with α = 1.695/σ, whose standard deviation is 2/α.
TEST(RecursiveGaussianTest, ImpulseSpreadsSymmetricallyAndKeepsItsSum)
{
    for (float sigma : {0.6f, 1.1f, 2.0f, 5.0f}) {
        CImgF line;
        // With the impulse at 60 there are 60 samples on either side. Even for sigma 5 the
        // response has decayed far below the tolerances there, so the ends do not disturb the sum
        // or the symmetry.
        line.Resize(121, 1, 1);
        line.Fill(0.0f);
        line.At(60, 0, 0) = 1.0f;
        RecursiveGaussian(line, 'x', sigma);
        double sum = 0, variance = 0;
        for (int x = 0; x < 121; ++x) {
            const float v = line.At(x, 0, 0);
            sum += v;
            // The second moment about the impulse equals the variance because the response is
            // symmetric about 60 and sums to 1.
            variance += v * double(x - 60) * (x - 60);
        }
        for (int d = 1; d <= 60; ++d)
            ASSERT_NEAR(line.At(60 + d, 0, 0), line.At(60 - d, 0, 0), 1e-6f) << "sigma " << sigma << ", offset " << d;
        EXPECT_NEAR(sum, 1.0, 1e-5) << "sigma " << sigma;
        // Sigma 2 gives 4 / 1.695 ≈ 2.36. The 6 % margin covers the difference between a sampled
        // response and the continuous one.
        const double spread = 2.0 * sigma / 1.695;
        EXPECT_NEAR(std::sqrt(variance), spread, 0.06 * spread) << "sigma " << sigma;
        EXPECT_GT(line.At(60, 0, 0), line.At(61, 0, 0));
    }
}

// The weights are the overlap of each unit cell with [−w/2, w/2], divided by w.
TEST(BoxBlurTest, ImpulseResponseIsTheCellOverlapWithTheWindow)
{
    for (float width : {1.0f, 1.1f, 2.0f, 2.5f, 3.0f, 4.0f, 1.6333f, 3.9565f, 5.7843f, 9.7059f}) {
        for (int channels : {1, 4}) {
            CImgF line;
            line.Resize(41, 1, channels);
            line.Fill(0.0f);
            for (int c = 0; c < channels; ++c)
                line.At(20, 0, c) = 4.0f;
            BoxBlur(line, 'x', width);
            for (int x = 0; x < 41; ++x) {
                // For width 2.5 the window ends at 1.25. The cell one step away spans 0.5 to 1.5
                // and overlaps by 0.75, so it expects 4 · 0.75 / 2.5 = 1.2. Two steps away the
                // difference is negative and is clamped to 0.
                const double lo = std::max(x - 20 - 0.5, -width / 2.0), hi = std::min(x - 20 + 0.5, width / 2.0);
                const double expected = 4.0 * std::max(0.0, hi - lo) / width;
                for (int c = 0; c < channels; ++c)
                    ASSERT_NEAR(line.At(x, 0, c), expected, 1e-5) << "width " << width << ", x " << x;
            }
        }
    }
}

// The window from −0.5 to 0.5 covers just the sample's own cell. Bits are compared, so even a
// rounding residue carried along the line would fail.
TEST(BoxBlurTest, WidthOneIsTheIdentity)
{
    for (int channels : {1, 4}) {
        const CImgF source = Noise(10, 9, channels);
        for (char axis : {'x', 'y'}) {
            CImgF image = source;
            BoxBlur(image, axis, 1.0f);
            EXPECT_TRUE(SameBits(source, image)) << axis;
        }
    }
}

// Near the ends the window is filled by the line's end samples.
TEST(BoxBlurTest, EndsReplicateTheEndSamples)
{
    CImgF line;
    line.Resize(5, 1, 1);
    const float values[] = {10, 0, 0, 0, 20};
    for (int x = 0; x < 5; ++x)
        line.At(x, 0, 0) = values[x];
    BoxBlur(line, 'x', 3.0f);
    // At x = 0 the window reads 10, 10, 0 and gives 20/3; at x = 4 it reads 0, 20, 20 and gives
    // 40/3.
    const float expected[] = {20.0f / 3, 10.0f / 3, 0, 20.0f / 3, 40.0f / 3};
    for (int x = 0; x < 5; ++x)
        EXPECT_NEAR(line.At(x, 0, 0), expected[x], 1e-5f) << x;

    // A window wider than the line.
    line.Resize(3, 1, 1);
    line.At(0, 0, 0) = 3, line.At(1, 0, 0) = 6, line.At(2, 0, 0) = 9;
    BoxBlur(line, 'x', 11.0f);
    // The window reaches 5 samples each way. From x = 0 that is five replicated 3s and the sample
    // itself, one 6, then the 9 and three copies of it.
    EXPECT_NEAR(line.At(0, 0, 0), (6 * 3 + 6 + 4 * 9) / 11.0f, 1e-4f);
    EXPECT_NEAR(line.At(2, 0, 0), (4 * 3 + 6 + 6 * 9) / 11.0f, 1e-4f);
}

} // namespace
} // namespace calmora
