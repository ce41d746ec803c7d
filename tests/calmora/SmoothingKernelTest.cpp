// Whole runs of the worker build's algorithm: parameters, masks, passes, blocks, threads, cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SmoothingRun.h"
#include "algorithm/BlockQueue.h"
#include "calmora/PreparedSmoothing.h"
#include "common/Diagnostics.h"
#include "common/SimdPath.h"

namespace calmora::test {
namespace {

TEST(SmoothingAlgorithm, RefusedParametersLeaveTheImage)
{
    struct Case {
        float SmoothingParameters::*field;
        float value;
        const char* error;
    } const cases[] = {
        {&SmoothingParameters::dl, 0.0f, "dl>0, da>0, gauss_prec>0"},
        {&SmoothingParameters::anisotropy, std::numeric_limits<float>::quiet_NaN(),
         "Invalid smoothing parameter: anisotropy is not a finite number"},
    };
    for (const Case& c : cases) {
        const CImg original = MakeNoisyPicture(24, 16, 3);
        CImg image = Copy(original);
        Smoother s;
        s.algorithm.m_Params.*c.field = c.value;
        EXPECT_EQ(s.Run(image, nullptr, 3), c.error);
        EXPECT_TRUE(Equal(image, original));
        EXPECT_EQ(WorkerProgress(s.algorithm), 1.0f);
    }
}

// Images smaller than every filter's reach and settings at the edges of what scripts may send:
// each run completes or ends with a clear text, and a refused run leaves the image as it was.
TEST(SmoothingAlgorithm, TinyImagesAndExtremeSettings)
{
    struct Case {
        const char* name;
        int width, height, channels;
        void (*set)(SmoothingParameters&);
        const char* error; // "" for a run that completes
    } const cases[] = {
        {"1x1", 1, 1, 4, [](SmoothingParameters&) {}, ""},
        {"1x9 linear", 1, 9, 3, [](SmoothingParameters& p) { p.interpolation = 1; }, ""},
        {"9x1 Runge-Kutta", 9, 1, 5, [](SmoothingParameters& p) { p.interpolation = 2; }, ""},
        {"2x2 initial blur", 2, 2, 1, [](SmoothingParameters& p) { p.initial_gaussian = 5.0f; }, ""},
        {"huge amplitude", 12, 8, 4, [](SmoothingParameters& p) { p.amplitude = 1e30f; }, ""},
        {"tiny dl", 12, 8, 4,
         [](SmoothingParameters& p) {
             p.dl = 1e-3f;
             p.fast_approx = 0;
         },
         ""},
        {"negative geometry", 12, 8, 4, [](SmoothingParameters& p) { p.gfact = -3.0f; }, ""},
        {"anisotropy 1, no sharpness", 12, 8, 4,
         [](SmoothingParameters& p) {
             p.anisotropy = 1.0f;
             p.sharpness = 0.0f;
         },
         ""},
        {"no passes", 12, 8, 4, [](SmoothingParameters& p) { p.iterations = -5; }, ""},
        {"alpha beyond the blur", 12, 8, 4, [](SmoothingParameters& p) { p.alpha = 1e6f; },
         "RecursiveGaussian: sigma 1e+06 is too large"},
        {"infinite sigma", 12, 8, 4, [](SmoothingParameters& p) { p.sigma = std::numeric_limits<float>::infinity(); },
         "Invalid smoothing parameter: sigma is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CImg original = MakeNoisyPicture(c.width, c.height, c.channels);
        CImg image = Copy(original);
        Smoother s;
        c.set(s.algorithm.m_Params);
        EXPECT_EQ(s.Run(image, nullptr, 2), c.error);
        if (*c.error != 0) {
            EXPECT_TRUE(Equal(image, original));
        }
    }
}

// Runs that leave every pixel as it was: no curve length, empty curves, a mask that selects nothing.
TEST(SmoothingAlgorithm, IdentityRuns)
{
    struct Case {
        const char* name;
        float amplitude, gauss_prec;
        bool emptyMask;
    } const cases[] = {
        {"amplitude 0", 0.0f, 2.0f, false},
        {"gauss_prec 0", 60.0f, 0.0f, false},
        {"nothing selected", 60.0f, 2.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CImg original = MakeNoisyPicture(30, 20, 4);
        CImg image = Copy(original);
        CImg mask = MakeImage(30, 20, 1, [](int, int, int) { return 0; });
        Smoother s;
        s.algorithm.m_Params.amplitude = c.amplitude;
        s.algorithm.m_Params.gauss_prec = c.gauss_prec;
        ASSERT_EQ(s.Run(image, c.emptyMask ? &mask : nullptr, 2), "");
        EXPECT_TRUE(Equal(image, original));
    }
}

TEST(SmoothingAlgorithm, DefaultsSmoothNoiseAndKeepAStepEdge)
{
    const CImg original = MakeImage(40, 30, 3, [](int x, int y, int c) {
        const int noise = ((x * 7919 + y * 104729 + c * 31) % 21) - 10;
        return (x < 20 ? 50 : 200) + noise;
    });
    CImg image = Copy(original);
    Smoother s;
    ASSERT_EQ(s.Run(image, nullptr, 2), "");
    auto roughness = [](const CImg& im) { // mean absolute difference of horizontal neighbours, off the edge
        double sum = 0;
        int n = 0;
        for (int y = 5; y < 25; ++y)
            for (int x = 2; x < 38; ++x)
                if (x < 17 || x > 22) {
                    sum += std::abs(im.Row(y)[3 * x] - im.Row(y)[3 * (x + 1)]);
                    ++n;
                }
        return sum / n;
    };
    EXPECT_LT(roughness(image), roughness(original) / 2);
    // The edge stays: the sides keep their levels.
    EXPECT_NEAR(image.Row(15)[3 * 10], 50, 6);
    EXPECT_NEAR(image.Row(15)[3 * 30], 200, 6);
}

TEST(SmoothingAlgorithm, Masks)
{
    const CImg original = MakeNoisyPicture(32, 24, 4);
    CImg unmasked = Copy(original);
    Smoother s;
    ASSERT_EQ(s.Run(unmasked, nullptr, 2), "");

    // Selected everywhere: the same as no mask.
    CImg full = Copy(original);
    const CImg all = MakeImage(32, 24, 1, [](int, int, int) { return 255; });
    ASSERT_EQ(s.Run(full, &all, 2), "");
    EXPECT_TRUE(Equal(full, unmasked));

    // The left half: smoothed as without a mask there (the tensors see the whole block), untouched
    // on the right.
    CImg half = Copy(original);
    const CImg left = MakeImage(32, 24, 1, [](int x, int, int) { return x < 16 ? 1 : 0; });
    ASSERT_EQ(s.Run(half, &left, 2), "");
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 4; ++c) {
                const uint8_t expected = x < 16 ? unmasked.Row(y)[4 * x + c] : original.Row(y)[4 * x + c];
                ASSERT_EQ(half.Row(y)[4 * x + c], expected) << x << ", " << y;
            }
}

TEST(SmoothingAlgorithm, SeveralIterations)
{
    const CImg original = MakeNoisyPicture(32, 24, 3);
    CImg once = Copy(original), twice = Copy(original), twiceByHand = Copy(original);
    Smoother s;
    ASSERT_EQ(s.Run(once, nullptr, 2), "");
    s.algorithm.m_Params.iterations = 2;
    ASSERT_EQ(s.Run(twice, nullptr, 2), "");
    // Each pass smooths the previous pass's written-back result.
    s.algorithm.m_Params.iterations = 1;
    ASSERT_EQ(s.Run(twiceByHand, nullptr, 2), "");
    ASSERT_EQ(s.Run(twiceByHand, nullptr, 2), "");
    EXPECT_TRUE(Equal(twice, twiceByHand));
    EXPECT_FALSE(Equal(twice, once));
}

// The initial blur is applied in the first pass only.
TEST(SmoothingAlgorithm, InitialBlurOncePerRun)
{
    const CImg original = MakeNoisyPicture(32, 24, 3);
    CImg one = Copy(original), three = Copy(original);
    Smoother s;
    s.algorithm.m_Params.initial_gaussian = 2.0f;
    s.algorithm.m_Params.stage_display = 1;
    ASSERT_EQ(s.Run(one, nullptr, 2), "");
    s.algorithm.m_Params.iterations = 3;
    ASSERT_EQ(s.Run(three, nullptr, 2), "");
    EXPECT_TRUE(Equal(one, three));
    EXPECT_FALSE(Equal(one, original));
}

// Several blocks: each block sees the unprocessed neighbourhood (the saved borders), so the run
// equals smoothing each block's outer rectangle on its own and keeping its inner rectangle. Against
// a one-block run the result changes only slightly, near the seams (where a curve or a blur of the
// preparation would have reached past a block's border); measured: at most 1 level of 255.
TEST(SmoothingAlgorithm, BlocksSeeTheUnprocessedBorders)
{
    struct Case {
        float amplitude, gauss_prec;
        int blocks;
        int minDifference, maxDifference; // bounds around the measured 1 level
    } const cases[] = {{60.0f, 2.0f, 8, 0, 2}};
    const int width = 40, height = 128, limit = width * 16; // bands of 16 rows
    // Low-contrast diagonal stripes with slight noise: long curves that cross the seams.
    const CImg original = MakeImage(width, height, 4, [](int x, int y, int c) {
        return 100 + static_cast<int>(20 * std::sin((x + y) * 0.15)) + c + (x * 7919 + y * 104729 + c * 31) % 3;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitude);
        CImg blocked = Copy(original);
        Smoother s;
        s.algorithm.m_Params.amplitude = c.amplitude;
        s.algorithm.m_Params.gauss_prec = c.gauss_prec;
        s.algorithm.m_iMaxBlockPixels = limit;
        ASSERT_EQ(s.Run(blocked, nullptr, 3), "");

        BlockQueue queue;
        queue.Setup(original, PrepareSmoothing(s.algorithm.m_Params).border, limit);
        ASSERT_EQ(queue.Count(), c.blocks);
        CImg composed = Copy(original);
        for (int b = 0; b < queue.Count(); ++b) {
            const OuterRect& o = queue.Outer(b);
            const InnerRect& in = queue.Inner(b);
            CImg crop;
            crop.Allocate(o.width, o.height, 1, 4);
            crop.CopyFrom(original, o.x, o.y, 0, 0, o.width, o.height);
            Smoother one;
            one.algorithm.m_Params = s.algorithm.m_Params;
            ASSERT_EQ(one.Run(crop, nullptr, 1), "");
            composed.CopyFrom(crop, in.left, in.top, o.x + in.left, o.y + in.top, in.width, in.height);
        }
        EXPECT_TRUE(Equal(blocked, composed));

        CImg whole = Copy(original);
        Smoother single;
        single.algorithm.m_Params = s.algorithm.m_Params;
        ASSERT_EQ(single.Run(whole, nullptr, 3), "");
        const int difference = MaxDifference(blocked, whole);
        RecordProperty("largest_difference_to_one_block", difference);
        EXPECT_GE(difference, c.minDifference);
        EXPECT_LE(difference, c.maxDifference);
    }
}

// A block's angle loop may run a band of rows at a time, each band reading only the rows its
// curves can reach: the image is the same as with the whole block at once, in every mode, with a
// mask, several blocks and passes, curves longer than the border (Runge-Kutta on strong edges) and
// short ones (many narrow bands), and noise everywhere (short curves, small bands far down the
// block, where positions carry fewer fractional bits), on every vector width. The progress steps
// add up as before. (Run under the sanitizers, it also shows that no lookup leaves a band's rows.)
TEST(SmoothingAlgorithm, BandsOfRowsGiveTheWholeBlocksImage)
{
    struct Case {
        int interpolation;
        bool fast, alt;
        int channels;
        float amplitude;
        int blockRows; // rows per block (0: one block)
        bool masked;
    } const cases[] = {{0, true, true, 4, 60.0f, 0, false},  {0, false, false, 4, 60.0f, 0, true},
                       {1, true, true, 3, 60.0f, 90, true},  {2, false, true, 4, 200.0f, 0, false},
                       {2, true, false, 5, 5.0f, 0, true},   {0, true, true, 1, 3.0f, 70, false},
                       {1, false, true, 4, 20.0f, 0, false}, {0, true, true, 3, 60.0f, 0, false}};
    const int width = 36, height = 1030;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interpolation " << c.interpolation << " fast " << c.fast << " alt " << c.alt
                                        << " channels " << c.channels << " amplitude " << c.amplitude);
        // Stripes of hard edges and flat areas beside noise: long curves along the flat parts.
        const CImg original = MakeImage(width, height, c.channels, [&c](int x, int y, int ch) {
            if (y % 50 < 20 && c.channels != 3)
                return 120 + ch;
            return ((x / 5 + y / 7) % 2 ? 30 : 220) + (x * 7919 + y * 104729 + ch * 31) % 17;
        });
        const CImg mask = MakeImage(width, height, 1, [](int x, int y, int) { return (x * 5 + y) % 13 != 0; });
        auto run = [&](int maxBandRows, SimdPath simd = ProcessSimdPath()) {
            CImg image = Copy(original);
            Smoother s;
            s.algorithm.m_Simd = simd;
            s.algorithm.m_Params.interpolation = c.interpolation;
            s.algorithm.m_Params.fast_approx = c.fast;
            s.algorithm.m_Params.alt_amplitude = c.alt;
            s.algorithm.m_Params.amplitude = c.amplitude;
            s.algorithm.m_Params.iterations = 2;
            s.algorithm.m_iMaxBandRows = maxBandRows;
            if (c.blockRows > 0)
                s.algorithm.m_iMaxBlockPixels = width * c.blockRows;
            EXPECT_EQ(s.Run(image, c.masked ? &mask : nullptr, 3), "");
            // The bands count each row of a block once, as one band does.
            const int64_t angles = static_cast<int64_t>(AngleSequence(s.algorithm.m_Params.da).size());
            EXPECT_EQ(s.algorithm.GetRunner().ProgressCounter(),
                      2 * s.algorithm.GetRunner().PublishedBlockFigures().iSumOuterHeights * (2 * angles + 1));
            return image;
        };
        const CImg whole = run(1 << 30);
        EXPECT_TRUE(Equal(whole, run(1)));
        EXPECT_TRUE(Equal(whole, run(200)));
        EXPECT_TRUE(Equal(whole, run(1, SimdPath::Baseline)));
    }
}

TEST(SmoothingAlgorithm, ResultsDoNotDependOnTheThreadCount)
{
    struct Case {
        int interpolation;
        bool fast;
        int channels;
        float initial;
    } const cases[] = {{0, true, 4, 0.0f}, {1, true, 3, 1.5f}, {2, false, 5, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interpolation);
        const CImg original = MakeNoisyPicture(40, 64, c.channels);
        const CImg mask = MakeImage(40, 64, 1, [](int x, int y, int) { return (x + y) % 7 != 0; });
        std::vector<CImg> results;
        for (int threads : {1, 3, 8}) {
            CImg image = Copy(original);
            Smoother s;
            s.algorithm.m_Params.interpolation = c.interpolation;
            s.algorithm.m_Params.fast_approx = c.fast;
            s.algorithm.m_Params.initial_gaussian = c.initial;
            s.algorithm.m_Params.iterations = 2;
            s.algorithm.m_iMaxBlockPixels = 40 * 20;
            ASSERT_EQ(s.Run(image, &mask, threads), "");
            results.push_back(std::move(image));
        }
        EXPECT_TRUE(Equal(results[0], results[1]));
        EXPECT_TRUE(Equal(results[0], results[2]));
    }
}

// The vector path and the scalar reference give the same image.
TEST(SmoothingAlgorithm, ReferencePathGivesTheSameImage)
{
    const CImg original = MakeNoisyPicture(40, 30, 4);
    CImg vector = Copy(original), reference = Copy(original);
    Smoother s;
    ASSERT_EQ(s.Run(vector, nullptr, 2), "");
    s.algorithm.m_StreamlinePath = StreamlinePath::Reference;
    ASSERT_EQ(s.Run(reference, nullptr, 2), "");
    EXPECT_TRUE(Equal(vector, reference));
}

// Every vector width the machine runs gives the baseline's image, bit for bit, in every mode,
// for four-channel pixels (the vector path) and others (the reference), with a mask and blocks,
// with the initial blur, and for 16-bit documents.
TEST(SmoothingAlgorithm, EveryVectorWidthGivesTheSameImage)
{
    struct Case {
        int interpolation;
        bool fast;
        int channels;
        float initialGaussian = 0.0f;
        bool sixteenBit = false;
    } const cases[] = {{0, true, 4},
                       {0, false, 4},
                       {1, true, 4},
                       {1, false, 4},
                       {2, true, 4},
                       {2, false, 4},
                       {0, true, 3},
                       {0, true, 4, 1.5f},
                       {1, true, 5, 2.0f},
                       {0, true, 4, 1.0f, true},
                       {0, true, 1, 0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interpolation " << c.interpolation << " fast " << c.fast << " channels "
                                        << c.channels << " initial blur " << c.initialGaussian
                                        << (c.sixteenBit ? " 16-bit" : ""));
        const CImg eight = MakeNoisyPicture(43, 29, c.channels);
        CImg original;
        if (c.sixteenBit) {
            original.Allocate(43, 29, 2, c.channels);
            for (int y = 0; y < 29; ++y)
                for (int i = 0; i < 43 * c.channels; ++i)
                    reinterpret_cast<uint16_t*>(original.Row(y))[i] = static_cast<uint16_t>(eight.Row(y)[i] * 128 +
                                                                                            i % 97);
        } else {
            original = Copy(eight);
        }
        const CImg mask = MakeImage(43, 29, 1, [](int x, int y, int) { return (x * 3 + y) % 11 != 0; });
        auto run = [&](SimdPath simd) {
            CImg image = Copy(original);
            Smoother s;
            s.algorithm.m_Params.interpolation = c.interpolation;
            s.algorithm.m_Params.fast_approx = c.fast;
            s.algorithm.m_Params.initial_gaussian = c.initialGaussian;
            if (c.sixteenBit)
                s.algorithm.m_Params.value_scale = 255.0f / 32768.0f;
            s.algorithm.m_iMaxBlockPixels = 43 * 15;
            s.algorithm.m_Simd = simd;
            EXPECT_EQ(s.Run(image, &mask, 3), "");
            return image;
        };
        const CImg baseline = run(SimdPath::Baseline);
        for (SimdPath simd : {SimdPath::Avx2, SimdPath::Avx512}) {
            if (SimdPathRuns(simd)) {
                EXPECT_TRUE(Equal(baseline, run(simd))) << SimdPathName(simd);
            }
        }
    }
}

// 16-bit documents are smoothed on the 8-bit scale: the same picture at 128 times the values
// comes out at about 128 times the 8-bit result.
TEST(SmoothingAlgorithm, SixteenBitDocuments)
{
    const CImg eight = MakeNoisyPicture(32, 24, 3);
    CImg sixteen;
    sixteen.Allocate(32, 24, 2, 3);
    for (int y = 0; y < 24; ++y)
        for (int i = 0; i < 32 * 3; ++i)
            reinterpret_cast<uint16_t*>(sixteen.Row(y))[i] = static_cast<uint16_t>(eight.Row(y)[i] * 128);
    CImg smoothed8 = Copy(eight);
    Smoother s;
    ASSERT_EQ(s.Run(smoothed8, nullptr, 2), "");
    s.algorithm.m_Params.value_scale = 255.0f / 32768.0f;
    ASSERT_EQ(s.Run(sixteen, nullptr, 2), "");
    int worst = 0;
    for (int y = 0; y < 24; ++y)
        for (int i = 0; i < 32 * 3; ++i)
            worst = std::max(worst,
                             std::abs(reinterpret_cast<uint16_t*>(sixteen.Row(y))[i] / 128 - smoothed8.Row(y)[i]));
    EXPECT_LE(worst, 3);
}

// Every thread prints its own do_blur_anisotropic and main lines; the preparation's lines come once
// per block, from thread 0.
TEST(SmoothingAlgorithm, TimingLines)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    SetDiagnosticSink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    CImg image = MakeNoisyPicture(24, 40, 4);
    Smoother s;
    s.algorithm.m_iMaxBlockPixels = 24 * 20; // two blocks
    s.algorithm.m_Params.initial_gaussian = 1.0f;
    const std::string error = s.Run(image, nullptr, 3);
    SetDiagnosticSink({});
    ASSERT_EQ(error, "");
    auto count = [&](const std::string& prefix) {
        int n = 0;
        for (const std::string& l : lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    };
    EXPECT_EQ(count("Timing (prep): gaussian took "), 2);
    EXPECT_EQ(count("Timing (prep): alpha blur "), 2);
    EXPECT_EQ(count("Timing (prep): geom_factor "), 2);
    EXPECT_EQ(count("Timing (prep): get_structure_tensorXY "), 2);
    EXPECT_EQ(count("Timing (prep): sigma "), 2);
    EXPECT_EQ(count("Timing: prep "), 2);
    EXPECT_EQ(count("Timing: do_blur_anisotropic "), 6);
    EXPECT_EQ(count("Timing: main "), 6);
    EXPECT_EQ(count("cancelled"), 0);
}

// Each run names the vector width it runs once; a width that cannot run is named as the baseline
// it falls back to.
TEST(SmoothingAlgorithm, NamesItsVectorWidth)
{
    const struct {
        SimdPath requested;
        const char* line;
    } cases[] = {
        {SimdPath::Baseline, "Vector width: baseline\n"},
        {SimdPath::Avx2, SimdPathRuns(SimdPath::Avx2) ? "Vector width: avx2\n" : "Vector width: baseline\n"},
        {SimdPath::Avx512, "Vector width: baseline\n"},
    };
    for (const auto& c : cases) {
        std::mutex mutex;
        std::vector<std::string> lines;
        SetDiagnosticSink([&](std::string_view line) {
            std::lock_guard lock(mutex);
            if (line.rfind("Vector width", 0) == 0)
                lines.emplace_back(line);
        });
        CImg image = MakeNoisyPicture(16, 12, 4);
        Smoother s;
        s.algorithm.m_Simd = c.requested;
        const std::string error = s.Run(image, nullptr, 2);
        SetDiagnosticSink({});
        ASSERT_EQ(error, "");
        EXPECT_EQ(lines, std::vector<std::string>{c.line}) << SimdPathName(c.requested);
    }
}

// Every stage counts one step per row (diffusion tensors once, the field and the integration once
// per angle), so the counter of a finished run is exactly the progress total.
TEST(SmoothingAlgorithm, ProgressCountsEveryRowOfEveryStage)
{
    for (const float da : {90.0f, 400.0f}) { // four angles, or one
        SCOPED_TRACE(da);
        CImg image = MakeNoisyPicture(40, 64, 4);
        Smoother s;
        s.algorithm.m_Params.da = da;
        s.algorithm.m_Params.iterations = 2;
        s.algorithm.m_iMaxBlockPixels = 40 * 20;
        ASSERT_EQ(s.Run(image, nullptr, 3), "");
        const BlockFigures figures = s.algorithm.GetRunner().PublishedBlockFigures();
        ASSERT_GT(figures.iCount, 1);
        const int64_t angles = static_cast<int64_t>(AngleSequence(da).size());
        EXPECT_EQ(s.algorithm.GetRunner().ProgressCounter(), 2 * figures.iSumOuterHeights * (2 * angles + 1));
    }
}

// A cancel in the middle of a long run returns quickly, reports no error and writes nothing back.
TEST(SmoothingAlgorithm, CancelInTheMiddleOfALargeRun)
{
    const CImg original = MakeNoisyPicture(400, 300, 4);
    CImg image = Copy(original);
    Smoother s;
    s.algorithm.m_Params.da = 1.0f;  // 360 angles
    s.algorithm.m_Params.dl = 0.01f; // and long curves
    s.algorithm.m_Settings.threads = 4;
    s.algorithm.SetImage(image);
    s.algorithm.Run();
    // Until thread 0 has laid out the blocks the progress reads 1.0 (no steps expected yet), as
    // the worker reports it; then it climbs from 0.
    float progress = 0;
    for (int i = 0; i < 400 && !(progress > 0.0f && progress < 0.999f); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        progress = WorkerProgress(s.algorithm);
    }
    EXPECT_GT(progress, 0.0f);
    EXPECT_LT(progress, 0.999f);
    const auto start = std::chrono::steady_clock::now();
    s.algorithm.Cancel();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    std::string error;
    EXPECT_FALSE(s.algorithm.GetError(error)) << error;
    EXPECT_TRUE(Equal(image, original));
}

} // namespace
} // namespace calmora::test
