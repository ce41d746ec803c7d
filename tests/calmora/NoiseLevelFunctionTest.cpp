// The noise level function (noise that grows with the brightness) and the JPEG finding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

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
        EXPECT_FALSE(e.jpegFile) << "blocks " << e.blockiness << ", colour " << e.colourFinestShare;
        EXPECT_EQ(e.jpegSteps, 0);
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

// Seeded random values every 3 pixels, joined smoothly (bilinear twice): texture of all the 8 × 8
// blocks' low frequencies, strong everywhere.
CImg Texture(int width, int height)
{
    constexpr int kSpacing = 3;
    const int gw = width / kSpacing + 2, gh = height / kSpacing + 2;
    std::mt19937 random(41);
    std::normal_distribution<double> normal(0, 40);
    std::vector<double> grid(static_cast<size_t>(gw) * gh);
    for (double& g : grid)
        g = normal(random);
    auto at = [&](double x, double y) {
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const double fx = x - ix, fy = y - iy;
        auto g = [&](int i, int j) { return grid[static_cast<size_t>(j) * gw + i]; };
        return (1 - fy) * ((1 - fx) * g(ix, iy) + fx * g(ix + 1, iy)) +
               fy * ((1 - fx) * g(ix, iy + 1) + fx * g(ix + 1, iy + 1));
    };
    CImg image;
    image.Allocate(width, height, 1, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 0;
            for (int d = 0; d < 4; ++d) // a 2 x 2 box over the bilinear field smooths its corners
                v += at((x + 0.5 * (d % 2)) / kSpacing, (y + 0.5 * (d / 2)) / kSpacing);
            image.Row(y)[x] = static_cast<uint8_t>(std::lround(std::clamp(128 + v / 4, 0.0, 255.0)));
        }
    return image;
}

// JPEG rounds each 8 × 8 block's cosine coefficients to multiples of a step per frequency, which
// tells a JPEG file from any other picture. Where that took noise from the finest scale the tiles
// measure, the level function is the noise before compression, read from the coefficients JPEG
// rounded to zero, also at quality 95 (whose high frequencies still have steps to read) and on a
// picture whose texture fills the low frequencies of every block. Strong noise at quality 95
// keeps its finest scale, which then measures it as in a file not compressed.
TEST(NoiseLevelFunction, JpegIsToldAndItsNoiseStillSeen)
{
    const struct {
        int channels, quality;
        bool texture, lost;
    } cases[] = {{1, 75, false, true}, {3, 75, false, true}, {3, 85, false, true},
                 {3, 95, false, true}, {1, 75, true, true},  {1, 95, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, quality " << c.quality
                                        << (c.texture ? ", texture" : ""));
        const CImg clean = c.texture ? Texture(512, 256) : Ramp(512, 256, c.channels);
        const CImg before = noise_study::AddLevelNoise(clean, 1.5, 9, 23);
        const CImg noisy = noise_study::JpegRoundTrip(before, c.quality);
        const NoiseEstimate e = EstimateNoise(noisy);
        EXPECT_TRUE(e.jpegFile) << "steps " << e.jpegSteps;
        EXPECT_GE(e.jpegSteps, 30);
        EXPECT_EQ(e.jpeg, c.lost) << "level function " << e.levelSigma;
        EXPECT_EQ(e.jpegGrid, c.lost);
        const double expected = AddedSigma(clean, c.lost ? before : noisy);
        EXPECT_GT(e.levelSigma, 0.9 * expected);
        EXPECT_LT(e.levelSigma, 1.1 * expected);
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
