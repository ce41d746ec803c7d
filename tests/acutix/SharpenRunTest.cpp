#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "acutix/Combine.h"
#include "acutix/GammaPower.h"
#include "acutix/PreparedSharpen.h"
#include "acutix/RecursiveGaussianLine.h"
#include "acutix/SharpenKernel.h"
#include "algorithm/BlockQueue.h"
#include "common/CImg.h"
#include "common/CImgF.h"
#include "common/Diagnostics.h"
#include "common/Lanes.h"
#include "support/TestImages.h"

using namespace acutix;
using SharpenAlgorithm = acutix::Algorithm;

namespace {

using testsupport::Copy;
using testsupport::Pattern;
using testsupport::WaitForEnd;

CImg Filled(int w, int h, int channels, int value)
{
    CImg img;
    img.Allocate(w, h, 1, channels);
    std::memset(img.m_pData, value, img.ByteCount());
    return img;
}

int Sample(const CImg& img, int x, int y, int c)
{
    const int i = x * img.m_iChannels + c;
    return img.m_iBytesPerSample == 1 ? img.Row(y)[i] : reinterpret_cast<const uint16_t*>(img.Row(y))[i];
}

bool SameRows(const CImg& a, const CImg& b, int y0, int y1)
{
    for (int y = y0; y < y1; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), a.RowBytes()) != 0)
            return false;
    return true;
}

struct RunResult {
    CImg image;
    std::string error;
    uint32_t progress = 0;
    BlockFigures figures;
};

RunResult Sharpen(const CImg& input, const SharpenParameters& params, int threads = 1, int maxPixels = -1,
                  const CImg* mask = nullptr, SimdPath simd = SimdPath::Baseline)
{
    RunResult r;
    r.image = Copy(input);
    SharpenAlgorithm alg;
    alg.m_Params = params;
    alg.m_Simd = simd;
    alg.m_Settings.threads = threads;
    alg.m_iPixelsPerThread = 0; // the threads asked for, on small images too
    alg.m_iMaxBlockPixels = maxPixels;
    alg.SetImage(r.image);
    if (mask)
        alg.SetMask(*mask);
    alg.Run();
    EXPECT_TRUE(WaitForEnd(alg));
    alg.GetError(r.error);
    r.progress = alg.GetRunner().ProgressCounter();
    r.figures = alg.GetRunner().PublishedBlockFigures();
    return r;
}

// The block step written as plain whole-block passes one after the other, with the block queue's
// own load and write-back: the formulation that the shared, fused sweeps must reproduce bit for
// bit. The columns go through the line filter one pixel column (four channels) at a time.
CImg ReferenceSharpen(const CImg& input, const SharpenParameters& params, int maxPixels)
{
    CImg out = Copy(input);
    const PreparedSharpen prep = PrepareSharpen(params);
    const SharpenParameters& p = prep.params;
    BlockQueue queue;
    queue.Setup(out, prep.border, maxPixels);
    queue.SaveBorders();
    const int channels = std::max(4, input.m_iChannels);
    auto each = [](CImgF& image, auto&& f) {
        for (int y = 0; y < image.m_iHeight; ++y)
            for (int i = 0; i < image.m_iWidth * image.m_iChannels; ++i)
                f(image.Row(y)[i]);
    };
    for (int b = 0; b < queue.Count(); ++b) {
        CImgF block;
        queue.LoadBlock(b, block, channels);
        const int width = block.m_iWidth, height = block.m_iHeight, floats = width * channels;
        each(block, [&](float& v) { v *= prep.scale; });
        CImgF result = block;
        if (prep.power)
            for (int y = 0; y < height; ++y)
                GammaPowerRow(result.Row(y), floats, p.gamma);
        LineBuffer line(static_cast<size_t>(std::max(width, height) + LineRoom(prep.gauss)));
        for (int y = 0; y < height; ++y)
            BlurRow(result.Row(y), width, channels, prep.gauss, line.Data());
        for (int x = 0; x < width; ++x)
            for (int c0 = 0; c0 < channels; c0 += 4) {
                const int lanes = std::min(4, channels - c0);
                RecursiveGaussianLine<1>(
                    height, prep.gauss, line.Data(),
                    [&](int y, int) { return Lane<Vec4>::LoadFirst(result.Pixel(x, y) + c0, lanes).v; },
                    [&](int y, int, __m128 v) { Lane<Vec4>::StoreFirst(result.Pixel(x, y) + c0, {v}, lanes); });
            }
        if (prep.power)
            for (int y = 0; y < height; ++y)
                GammaPowerRow(result.Row(y), floats, prep.inverseGamma);
        each(result, [](float& v) { v = std::min(std::max(v, 0.0f), 1.0f); });
        for (int y = 0; y < height; ++y)
            CombineRow(block.Row(y), result.Row(y), width, channels, input.m_iChannels, p);
        each(result, [&](float& v) { v *= prep.unscale; });
        queue.WriteBack(b, result);
    }
    return out;
}

SharpenParameters Strong()
{
    SharpenParameters p;
    p.radius = 3.0f;
    p.amount_plus = 2.0f;
    p.amount_minus = 1.5f;
    p.threshold = 0.02f;
    p.shadow = 0.7f;
    p.highlight = 0.8f;
    return p;
}

// Collects diagnostic lines; optionally holds thread 0 at a chosen line until the run is cancelled.
class LogCapture {
public:
    LogCapture()
    {
        SetDiagnosticSink([this](std::string_view line) { Receive(line); });
    }
    ~LogCapture() { SetDiagnosticSink({}); }

    int Count(const std::string& text)
    {
        std::lock_guard lock(m_Mutex);
        int n = 0;
        for (size_t at = m_sText.find(text); at != std::string::npos; at = m_sText.find(text, at + 1))
            ++n;
        return n;
    }

    // The `occurrence`-th line starting with `prefix` waits (on the printing thread) until
    // `released` answers true.
    void HoldAt(const std::string& prefix, int occurrence, std::function<bool()> released)
    {
        m_sHoldPrefix = prefix;
        m_iHoldOccurrence = occurrence;
        m_Released = std::move(released);
    }
    bool WaitUntilHeld()
    {
        std::unique_lock lock(m_Mutex);
        return m_Cv.wait_for(lock, std::chrono::seconds(60), [&] { return m_bHeld; });
    }

private:
    void Receive(std::string_view line)
    {
        bool hold = false;
        {
            std::lock_guard lock(m_Mutex);
            m_sText += line;
            if (!m_sHoldPrefix.empty() && line.substr(0, m_sHoldPrefix.size()) == m_sHoldPrefix &&
                --m_iHoldOccurrence == 0) {
                m_bHeld = hold = true;
                m_Cv.notify_all();
            }
        }
        if (!hold)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!m_Released() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    std::string m_sText;
    std::string m_sHoldPrefix;
    int m_iHoldOccurrence = 0;
    std::function<bool()> m_Released;
    bool m_bHeld = false;
};

} // namespace

// Whatever the thread count, the threads share lines of the same passes, so the bits must not move.
TEST(Sharpen, ThreadCountDoesNotChangeTheResult)
{
    const struct {
        int width, height, channels, bytes, maxPixels;
        SharpenParameters params;
    } cases[] = {
        {61, 47, 4, 1, 61 * 12, SharpenParameters{}}, // bands thinner than the border
        {61, 47, 3, 1, -1, Strong()},
        {29, 33, 5, 2, 29 * 10, Strong()},
        {40, 20, 1, 1, -1,
         [] {
             SharpenParameters p = Strong();
             p.gamma = 1.0f;
             return p;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " bytes " << c.bytes);
        const CImg input = Pattern(c.width, c.height, c.channels, c.bytes);
        const RunResult one = Sharpen(input, c.params, 1, c.maxPixels);
        ASSERT_EQ(one.error, "");
        EXPECT_FALSE(SameRows(one.image, input, 0, c.height)); // it did sharpen
        for (int threads : {2, 3, 8}) {
            const RunResult many = Sharpen(input, c.params, threads, c.maxPixels);
            ASSERT_EQ(many.error, "");
            EXPECT_TRUE(SameRows(many.image, one.image, 0, c.height)) << threads << " threads";
            EXPECT_EQ(many.progress, one.progress) << threads << " threads";
        }
    }
}

// Every shape that the sweeps treat apart: several blocks with borders, strips of columns with a
// partial last one (wide images, channel counts that do not fill vectors), columns shorter than
// the mirror extension, 16-bit samples, gamma 1, the smallest radius; on every vector width.
TEST(Sharpen, SharedSweepsEqualThePlainPasses)
{
    SharpenParameters gammaOne = Strong(), wide = Strong(), smallest = Strong();
    gammaOne.gamma = 1.0f;
    wide.radius = 40.0f;
    smallest.radius = 0.25f;
    const struct {
        int width, height, channels, bytes, maxPixels;
        SharpenParameters params;
    } cases[] = {
        {150, 90, 4, 1, 150 * 25, SharpenParameters{}},
        {203, 40, 3, 1, -1, Strong()},
        {61, 70, 5, 2, 61 * 20, Strong()},
        {45, 33, 7, 1, 45 * 12, gammaOne},
        {130, 17, 1, 1, -1, wide},
        {70, 64, 4, 2, 70 * 30, wide},
        {33, 21, 2, 1, -1, smallest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " bytes " << c.bytes);
        const CImg input = Pattern(c.width, c.height, c.channels, c.bytes);
        const CImg expected = ReferenceSharpen(input, c.params, c.maxPixels);
        EXPECT_FALSE(SameRows(expected, input, 0, c.height));
        for (SimdPath simd : {SimdPath::Baseline, SimdPath::Avx2, SimdPath::Avx512}) {
            if (!SimdPathRuns(simd))
                continue;
            for (int threads : {1, 4}) {
                const RunResult r = Sharpen(input, c.params, threads, c.maxPixels, nullptr, simd);
                ASSERT_EQ(r.error, "");
                EXPECT_TRUE(SameRows(r.image, expected, 0, c.height)) << threads << " threads, " << SimdPathName(simd);
            }
        }
    }
}

// Each run names the vector width it runs once; a width that cannot run is named as the baseline
// it falls back to.
TEST(Sharpen, NamesItsVectorWidth)
{
    const CImg input = Pattern(30, 20, 4, 1);
    for (SimdPath simd : {SimdPath::Baseline, SimdPath::Avx2, SimdPath::Avx512}) {
        const char* expected = SimdPathName(SimdPathRuns(simd) ? simd : SimdPath::Baseline);
        LogCapture log;
        ASSERT_EQ(Sharpen(input, Strong(), 2, -1, nullptr, simd).error, "");
        EXPECT_EQ(log.Count("Vector width: "), 1) << SimdPathName(simd);
        EXPECT_EQ(log.Count(std::string("Vector width: ") + expected + "\n"), 1) << SimdPathName(simd);
    }
}

// Every checked pass counts one step per line: power ×2, horizontal blur, vertical blur (one per
// column), clamp and combine; the progress reaches its end with the last line, not before.
TEST(Sharpen, ProgressCountsEveryLineOnceAndGammaOneSkipsThePowerPasses)
{
    const CImg input = Pattern(50, 40, 4);
    for (float gamma : {1.8f, 1.0f}) {
        SharpenParameters p;
        p.gamma = gamma;
        const RunResult r = Sharpen(input, p, 4, 50 * 15);
        ASSERT_EQ(r.error, "");
        ASSERT_GT(r.figures.iCount, 1);
        const int64_t H = r.figures.iSumOuterHeights, W = r.figures.iSumOuterWidths;
        EXPECT_EQ(r.progress, (gamma != 1.0f ? 2 * H : 0) + H + W + H + H) << gamma;
        EXPECT_FLOAT_EQ(ProgressFraction(r.progress, r.figures, gamma != 1.0f), 0.999f);
        EXPECT_LT(ProgressFraction(r.progress - H, r.figures, gamma != 1.0f), 0.99f);
    }
}

TEST(Sharpen, DefaultsOnlyBrightenAndLeaveWhiteAndAlphaAlone)
{
    CImg input = Pattern(48, 36, 4);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 48; ++x) {
            input.Row(y)[x * 4 + 3] = 255;
            if (x == 20)
                input.Row(y)[x * 4 + 1] = 255;
        }
    const RunResult r = Sharpen(input, SharpenParameters{}, 2);
    ASSERT_EQ(r.error, "");
    int brighter = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 48; ++x)
            for (int c = 0; c < 4; ++c) {
                const int before = Sample(input, x, y, c), after = Sample(r.image, x, y, c);
                ASSERT_GE(after, before) << x << "," << y << "," << c;
                if (before == 255) {
                    ASSERT_EQ(after, 255);
                }
                brighter += after > before;
            }
    EXPECT_GT(brighter, 100);
}

TEST(Sharpen, DarkeningOnlyNeverBrightensAndLeavesBlack)
{
    CImg input = Pattern(48, 36, 3);
    for (int y = 0; y < 36; y += 3)
        for (int x = 0; x < 48 * 3; ++x)
            input.Row(y)[x] = 0;
    SharpenParameters p;
    p.amount_plus = 0.0f;
    p.amount_minus = 3.0f;
    const RunResult r = Sharpen(input, p, 3);
    int darker = 0;
    for (int y = 0; y < 36; ++y)
        for (int i = 0; i < 48 * 3; ++i) {
            const int before = input.Row(y)[i], after = r.image.Row(y)[i];
            ASSERT_LE(after, before);
            if (before == 0) {
                ASSERT_EQ(after, 0);
            }
            darker += after < before;
        }
    EXPECT_GT(darker, 100);
}

// With no strength for shadows, a pixel whose tone is at most 0.25 keeps its value. The tone of a
// grey pixel is its value; that of a colour pixel is its luminance, which for (200, 20, 20) is
// 0.23 although its mean is 0.31.
TEST(Sharpen, ToneOfGreyAndColourPixels)
{
    SharpenParameters p;
    p.amount_plus = 2.0f;
    p.amount_minus = 2.0f;
    p.shadow = 0.0f;

    CImg grey;
    grey.Allocate(30, 10, 1, 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
            grey.Row(y)[x] = x < 15 ? 40 : 200;
    const RunResult g = Sharpen(grey, p);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 15; ++x)
            ASSERT_EQ(Sample(g.image, x, y, 0), 40);
    EXPECT_GT(Sample(g.image, 15, 5, 0), 200);

    CImg colour;
    colour.Allocate(30, 10, 1, 3);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x) {
            uint8_t* px = colour.Row(y) + x * 3;
            px[0] = x < 15 ? 200 : 20;
            px[1] = px[2] = 20;
        }
    EXPECT_TRUE(SameRows(Sharpen(colour, p).image, colour, 0, 10));
    p.shadow = 1.0f;
    EXPECT_FALSE(SameRows(Sharpen(colour, p).image, colour, 0, 10));
}

TEST(Sharpen, SixteenBitSamplesScaleToOneAndBack)
{
    CImg input;
    input.Allocate(16, 8, 2, 1);
    const uint16_t values[] = {0, 1, 127, 128, 129, 255, 4000, 16384, 20000, 32767, 32768};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            reinterpret_cast<uint16_t*>(input.Row(y))[x] = values[(x + 3 * y) % 11];
    SharpenParameters p;
    p.value_scale = 255.0f / 32768.0f;
    p.amount_plus = 0.0f;
    const RunResult same = Sharpen(input, p);
    ASSERT_EQ(same.error, "");
    EXPECT_TRUE(SameRows(same.image, input, 0, 8));

    p.amount_plus = 10.0f;
    const RunResult sharp = Sharpen(input, p);
    int changed = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const int before = Sample(input, x, y, 0), after = Sample(sharp.image, x, y, 0);
            ASSERT_GE(after, before);
            ASSERT_LE(after, 32768);
            if (before == 32768) {
                ASSERT_EQ(after, 32768);
            }
            changed += after != before;
        }
    EXPECT_GT(changed, 20);
}

// The same 4 channels inside a 5-channel image, with tone weights that do not depend on the tone,
// go through the channel-group paths of the blur and the combine and must give the same bits.
TEST(Sharpen, WidePixelsGiveTheSameChannelsAsFourChannelPixels)
{
    const CImg wide = Pattern(27, 19, 5);
    CImg four;
    four.Allocate(27, 19, 1, 4);
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 27; ++x)
            for (int c = 0; c < 4; ++c)
                four.Row(y)[x * 4 + c] = wide.Row(y)[x * 5 + c];
    SharpenParameters p = Strong();
    p.shadow = p.midtone = p.light = p.highlight = 1.0f;
    const RunResult a = Sharpen(wide, p, 2), b = Sharpen(four, p, 3);
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 27; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(Sample(a.image, x, y, c), Sample(b.image, x, y, c)) << x << "," << y << "," << c;
}

// Blocks see only trunc(radius + 10) pixels of their neighbours, and the recursive filter's tail
// reaches further, so a banded run may differ from a one-block run by a rounding step: mostly near
// the seams, and rarely far from them. Measured here: at most 1 level of 255.
TEST(Sharpen, SeveralBlocksDifferFromOneBlockOnlySlightlyNearTheSeams)
{
    const int width = 64, height = 240, band = 60;
    const CImg input = Pattern(width, height, 4);
    SharpenParameters p = Strong();
    p.radius = 8.0f;
    const RunResult whole = Sharpen(input, p, 2);
    const RunResult banded = Sharpen(input, p, 2, width * band);
    ASSERT_EQ(banded.figures.iCount, height / band);
    int largest = 0, near = 0, far = 0, farSamples = 0;
    for (int y = 0; y < height; ++y) {
        const bool isFar = std::min(y % band, band - y % band) >= 20;
        for (int i = 0; i < width * 4; ++i) {
            const int d = std::abs(whole.image.Row(y)[i] - banded.image.Row(y)[i]);
            largest = std::max(largest, d);
            (isFar ? far : near) += d > 0;
            farSamples += isFar;
        }
    }
    RecordProperty("largest_seam_difference", largest);
    EXPECT_LE(largest, 1);
    EXPECT_GT(near, 0);
    EXPECT_LT(far * 1000, farSamples * 3); // under 0.3 %
}

TEST(Sharpen, MaskDropsUnselectedBlocksButKeptBlocksAreSharpenedWhole)
{
    const int width = 40, height = 60, band = 20;
    const CImg input = Pattern(width, height, 4);
    CImg mask = Filled(width, height, 1, 0);
    mask.Row(45)[10] = 1; // one selected pixel, in the third band
    const RunResult r = Sharpen(input, Strong(), 2, width * band, &mask);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.figures.iCount, 1);
    EXPECT_TRUE(SameRows(r.image, input, 0, 40));
    const RunResult whole = Sharpen(input, Strong(), 2, width * band);
    EXPECT_TRUE(SameRows(r.image, whole.image, 40, 60));
    EXPECT_FALSE(SameRows(r.image, input, 40, 60));
}

TEST(Sharpen, OutOfRangeParametersRunAsTheNearestLimitAndNonNumbersFail)
{
    const CImg input = Pattern(30, 20, 4);
    const struct {
        float SharpenParameters::*field;
        float value, limit;
    } limited[] = {
        {&SharpenParameters::radius, -5.0f, 0.25f},      {&SharpenParameters::radius, 0.0f, 0.25f},
        {&SharpenParameters::radius, 1e9f, 500.0f},      {&SharpenParameters::gamma, -1.0f, 0.1f},
        {&SharpenParameters::amount_plus, 1e20f, 10.0f}, {&SharpenParameters::amount_minus, -3.0f, 0.0f},
    };
    for (const auto& c : limited) {
        SharpenParameters given = Strong(), limit = Strong();
        given.*c.field = c.value;
        limit.*c.field = c.limit;
        const RunResult a = Sharpen(input, given, 2), b = Sharpen(input, limit, 2);
        ASSERT_EQ(a.error, "") << c.value;
        EXPECT_TRUE(SameRows(a.image, b.image, 0, 20)) << c.value;
    }
    SharpenParameters bad;
    bad.radius = std::nanf("");
    const RunResult r = Sharpen(input, bad, 3);
    EXPECT_NE(r.error.find("radius"), std::string::npos) << r.error;
    EXPECT_TRUE(SameRows(r.image, input, 0, 20));
}

// Lines shorter than the mirror extension (down to a single pixel) must still blur to sane values:
// a flat image stays flat.
TEST(Sharpen, TinyImagesWithAWideRadiusStayFlat)
{
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 40}};
    for (const auto& s : sizes) {
        for (float radius : {5.0f, 500.0f}) {
            const CImg input = Filled(s.width, s.height, 4, 90);
            SharpenParameters p = Strong();
            p.radius = radius;
            const RunResult r = Sharpen(input, p, 2);
            ASSERT_EQ(r.error, "");
            EXPECT_TRUE(SameRows(r.image, input, 0, s.height)) << s.width << "x" << s.height << " radius " << radius;
        }
    }
}

TEST(Sharpen, EmptyImageRunsAndFinishes)
{
    CImg empty;
    const RunResult r = Sharpen(empty, SharpenParameters{}, 2);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.figures.iCount, 0);
}

// Cancelled between the second of three blocks' horizontal and vertical blur: the first block is
// written, the others are not (the sharpened pixels go into the source only once the block step is
// complete), each remaining checked pass of the block says "cancelled" once, and no error.
TEST(Sharpen, CancelLeavesLaterBlocksUntouched)
{
    const int width = 50, height = 90, band = 30;
    const CImg input = Pattern(width, height, 4);
    const RunResult whole = Sharpen(input, SharpenParameters{}, 1, width * band);

    for (int threads : {1, 4}) {
        CImg img = Copy(input);
        SharpenAlgorithm alg;
        alg.m_Settings.threads = threads;
        alg.m_iPixelsPerThread = 0;
        alg.m_iMaxBlockPixels = width * band;
        alg.SetImage(img);
        LogCapture log;
        log.HoldAt("xxx 2:", 2, [&] { return alg.GetRunner().Aborted(); });
        alg.Run();
        ASSERT_TRUE(log.WaitUntilHeld());
        // Held after the second block's row passes (power and horizontal blur): the first block's
        // 5 × 45 row steps and 50 column steps, then 2 × 60 rows, of 2 × 150 + 150 + 150 + 150 + 150
        // in all.
        EXPECT_NEAR(GetProgress(alg), (5 * 45 + 50 + 2 * 60) * 0.999f / 900, 1e-4f);
        alg.Cancel();
        EXPECT_FALSE(alg.IsRunning());
        std::string error;
        EXPECT_FALSE(alg.GetError(error)) << error;
        // Vertical blur, inverse power, clamp and combine of the second block.
        EXPECT_EQ(log.Count("cancelled\n"), 4) << threads;
        EXPECT_EQ(log.Count("Timing: prep"), 2);
        EXPECT_TRUE(SameRows(img, whole.image, 0, band)) << threads;
        EXPECT_TRUE(SameRows(img, input, band, height)) << threads;
        EXPECT_EQ(GetProgress(alg), 0.0f);
    }
}

// The rows that the threads load one by one into a buffer of their own must be what the block
// queue's whole-block load gives, borders restored after an earlier block was written back.
TEST(BlockQueueRows, RowLoadIntoABufferEqualsTheQueueLoadAfterEarlierWriteBacks)
{
    for (int bytes : {1, 2}) {
        for (int channels : {3, 5}) {
            CImg source = Pattern(23, 40, channels, bytes);
            BlockQueue queue;
            queue.Setup(source, 6, 23 * 9);
            ASSERT_GT(queue.Count(), 3);
            queue.SaveBorders();
            const int blockChannels = std::max(channels, 4);
            for (int i = 0; i < queue.Count(); ++i) {
                CImgF expected, row;
                queue.LoadBlock(i, expected, blockChannels);
                row.Resize(expected.m_iWidth, 1, blockChannels);
                for (int y = 0; y < expected.m_iHeight; ++y) {
                    row.Fill(-1.0f);
                    queue.LoadBlockRow(i, row, y, 0);
                    ASSERT_EQ(std::memcmp(row.Row(0), expected.Row(y), sizeof(float) * row.m_iWidth * blockChannels), 0)
                        << "block " << i << " row " << y;
                }
                // Write back something else, as a sharpened block would.
                expected.Multiply(0.5f);
                queue.WriteBack(i, expected);
            }
        }
    }
}
