// The noise level function (noise that grows with the brightness) and the JPEG finding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "CameraNoise.h"
#include "calmora/NoiseEstimate.h"

namespace calmora {
namespace {

// Every brightness from 16 to 240 across the picture, with gentle waves down it.
CImg Ramp(int width, int height, int channels)
{
    CImg image;
    image.Allocate(width, height, 1, channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const double v = 16 + 224.0 * x / (width - 1) + 4 * std::sin(0.05 * y + c);
                image.Row(y)[x * channels + c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
            }
    return image;
}

// σ of noisy − clean over the whole picture.
double AddedSigma(const CImg& clean, const CImg& noisy)
{
    double squares = 0;
    for (int y = 0; y < clean.m_iHeight; ++y)
        for (int i = 0; i < clean.RowBytes(); ++i) {
            const double d = static_cast<double>(noisy.Row(y)[i]) - clean.Row(y)[i];
            squares += d * d;
        }
    return std::sqrt(squares / (static_cast<double>(clean.m_iHeight) * clean.RowBytes()));
}

constexpr double kBinWidth = 256.0 / kLevelBins;

// Shot noise plus read noise (σ² = a y + b): each bin reads the σ at its brightness, each channel
// on its own, and the level function is seen to rise; noise of one σ reads flat.
TEST(NoiseLevelFunction, FollowsTheNoiseAtEachBrightness)
{
    const struct {
        int channels;
        double a, b;
        bool rising;
    } cases[] = {{1, 1.5, 9, true}, {3, 0.6, 4, true}, {1, 0, 100, false}, {3, 0, 64, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, a " << c.a << " b " << c.b);
        const CImg clean = Ramp(512, 256, c.channels);
        const CImg noisy = noise_study::AddLevelNoise(clean, c.a, c.b, 17);
        const NoiseEstimate e = EstimateNoise(noisy);
        EXPECT_EQ(e.brightnessDependent, c.rising) << "ratio " << e.levelRatio;
        EXPECT_FALSE(e.jpeg) << "blocks " << e.blockiness << ", colour " << e.colourFinestShare;
        ASSERT_EQ(e.levels.size(), static_cast<size_t>(c.channels));
        for (int ch = 0; ch < c.channels; ++ch)
            for (int k = 1; k + 1 < kLevelBins; ++k) {
                const double expected = std::sqrt(c.a * (k + 0.5) * kBinWidth + c.b);
                EXPECT_NEAR(e.levels[static_cast<size_t>(ch)][static_cast<size_t>(k)], expected, 0.12 * expected)
                    << "channel " << ch << ", bin " << k;
            }
        EXPECT_NEAR(e.levelSigma, AddedSigma(clean, noisy), 0.08 * AddedSigma(clean, noisy));
    }
}

// A channel held at black (all clipped) measures nothing, and the level function over the image
// is that of the channels that do.
TEST(NoiseLevelFunction, AChannelWithoutMeasuresIsLeftOut)
{
    CImg clean = Ramp(512, 256, 3);
    for (int y = 0; y < clean.m_iHeight; ++y)
        for (int x = 0; x < clean.m_iWidth; ++x)
            clean.Row(y)[3 * x + 2] = 0;
    const CImg noisy = noise_study::AddLevelNoise(clean, 1.5, 0, 29); // no noise at black
    const NoiseEstimate e = EstimateNoise(noisy);
    ASSERT_EQ(e.levels.size(), 3u);
    for (float level : e.levels[2])
        EXPECT_EQ(level, 0.0f);
    const double added = AddedSigma(clean, noisy) * std::sqrt(1.5); // two of three channels carry it
    EXPECT_NEAR(e.levelSigma, added, 0.08 * added);
}

// JPEG removes the finest scale of the noise the tiles measure, in flat blocks most: the 8 × 8
// grid (grey) or the half-resolution colour (4:2:0) tells it. Where JPEG's steps can be read, the
// level function is the noise before compression, read from the coefficients it rounded to zero;
// at quality 95 the steps are too fine, and the 2 × 2 block means still see most of the noise left.
TEST(NoiseLevelFunction, JpegIsToldAndItsNoiseStillSeen)
{
    const struct {
        int channels, quality;
        bool grid;
    } cases[] = {{1, 75, true}, {3, 75, true}, {3, 85, true}, {3, 95, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, quality " << c.quality);
        const CImg clean = Ramp(512, 256, c.channels);
        const CImg before = noise_study::AddLevelNoise(clean, 1.5, 9, 23);
        const CImg noisy = noise_study::JpegRoundTrip(before, c.quality);
        const NoiseEstimate e = EstimateNoise(noisy);
        EXPECT_TRUE(e.jpeg) << "blocks " << e.blockiness << ", colour " << e.colourFinestShare;
        EXPECT_EQ(e.jpegGrid, c.grid);
        const double added = AddedSigma(clean, noisy);
        EXPECT_LT(e.combined, 0.75 * added) << "the fixture's finest scale is not lost";
        const double expected = c.grid ? AddedSigma(clean, before) : added;
        EXPECT_GT(e.levelSigma, (c.grid ? 0.65 : 0.75) * expected); // the lowest of the frequencies' readings
        EXPECT_LT(e.levelSigma, 1.25 * expected);
    }
}

// Between the centres of measured bins the variance is interpolated linearly; beyond them the
// nearest measured bin holds; without a level function there is nothing.
TEST(NoiseLevelFunction, LevelBetweenAndBeyondTheMeasuredBins)
{
    NoiseEstimate e;
    EXPECT_EQ(LevelAt(e, 0, 100), 0.0f);
    std::array<float, kLevelBins> levels{};
    levels[1] = 4;
    levels[3] = 8;
    e.levels = {levels};
    const float first = 1.5f * kBinWidth, second = 3.5f * kBinWidth;
    EXPECT_FLOAT_EQ(LevelAt(e, 0, first), 4);
    EXPECT_FLOAT_EQ(LevelAt(e, 0, second), 8);
    EXPECT_FLOAT_EQ(LevelAt(e, 0, 0.5f * (first + second)), std::sqrt(0.5f * (16 + 64)));
    EXPECT_FLOAT_EQ(LevelAt(e, 0, 0), 4);
    EXPECT_FLOAT_EQ(LevelAt(e, 0, 255), 8);
    EXPECT_EQ(LevelAt(e, 1, 100), 0.0f); // no such channel
}

} // namespace
} // namespace calmora
