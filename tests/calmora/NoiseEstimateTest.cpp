#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "calmora/NoiseEstimate.h"
#include "common/Exception.h"

namespace calmora {
namespace {

// Clean value of a test picture at (x, y), on the 0 … 255 scale.
using Picture = std::function<double(int x, int y)>;

// An 8- or 16-bit picture (full scale 255 or maxValue) with seeded Gaussian noise of σ (on the
// 0 … 255 scale) in every channel, rounded and clipped.
CImg Noisy(int width, int height, int channels, const Picture& clean, const std::vector<double>& sigma, uint32_t seed,
           int bytes = 1, int maxValue = 255)
{
    CImg image;
    image.Allocate(width, height, bytes, channels);
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    const double scale = maxValue / 255.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const double v = (clean(x, y) + sigma[c] * normal(random)) * scale;
                const long s = std::clamp(std::lround(v), 0L, static_cast<long>(maxValue));
                if (bytes == 1)
                    image.Row(y)[x * channels + c] = static_cast<uint8_t>(s);
                else
                    reinterpret_cast<uint16_t*>(image.Row(y))[x * channels + c] = static_cast<uint16_t>(s);
            }
    return image;
}

struct PictureCase {
    const char* name;
    Picture clean;
};

// Levels stay 3 σ clear of the range's ends at the largest σ tested, so nothing clips.
const PictureCase kPictures[] = {
    {"flat", [](int, int) { return 120.0; }},
    {"ramp", [](int x, int y) { return 60.0 + 0.5 * x + 0.4 * y; }},
    {"vertical edge", [](int x, int) { return x < 61 ? 80.0 : 175.0; }},
    {"diagonal edges", [](int x, int y) { return ((x + y) / 23) % 2 ? 80.0 : 175.0; }},
    {"disc", [](int x, int y) { return (x - 70) * (x - 70) + (y - 60) * (y - 60) < 40 * 40 ? 175.0 : 80.0; }},
};

class NoiseEstimatePictures : public testing::TestWithParam<PictureCase> {};

// Flat areas, ramps and edges cost no more than a few per cent at any noise level, and a clean
// picture reads close to nothing.
TEST_P(NoiseEstimatePictures, ReadsTheNoiseAddedAndNotTheStructure)
{
    const PictureCase& picture = GetParam();
    for (double sigma : {0.0, 2.0, 5.0, 10.0, 25.0}) {
        const CImg image = Noisy(160, 144, 1, picture.clean, {sigma}, 17);
        const float estimate = EstimateNoise(image).combined;
        // Rounding adds 1/12 to the variance.
        const double added = std::sqrt(sigma * sigma + 1.0 / 12);
        if (sigma == 0)
            EXPECT_LT(estimate, 0.8f) << picture.name; // a rounded ramp keeps its rounding
        else
            EXPECT_NEAR(estimate, added, std::max(0.06 * added, 0.3)) << picture.name << ", sigma " << sigma;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, NoiseEstimatePictures, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<PictureCase>& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Pure noise over a large area must read true within a few per cent: this holds the constant
// that turns the low quantile of the tile estimates back into σ.
TEST(NoiseEstimate, PureNoiseReadsTrueAtSeveralSeeds)
{
    // The last size has more tiles than are measured: every other one is taken.
    const struct {
        int width, height;
        uint32_t seed;
    } sizes[] = {{400, 300, 1}, {400, 300, 2}, {300, 400, 3}, {1400, 1300, 4}};
    for (const auto& [width, height, seed] : sizes) {
        const CImg image = Noisy(
            width, height, 1, [](int, int) { return 128.0; }, {12}, seed);
        const NoiseEstimate estimate = EstimateNoise(image);
        EXPECT_NEAR(estimate.combined, 12.0, 0.36) << "seed " << seed;
        EXPECT_NEAR(estimate.detail, 1.0, 0.08) << "seed " << seed; // nothing but noise
    }
}

TEST(NoiseEstimate, EachChannelIsEstimatedAndCombinedAsTheRootMeanSquare)
{
    const CImg image = Noisy(
        128, 128, 3, [](int x, int) { return 60.0 + x; }, {4, 12, 24}, 5);
    const NoiseEstimate estimate = EstimateNoise(image);
    ASSERT_EQ(estimate.channels.size(), 3u);
    EXPECT_NEAR(estimate.channels[0], 4.0, 0.35);
    EXPECT_NEAR(estimate.channels[1], 12.0, 0.7);
    EXPECT_NEAR(estimate.channels[2], 24.0, 1.4);
    const double rms = std::sqrt(
        (std::pow(estimate.channels[0], 2) + std::pow(estimate.channels[1], 2) + std::pow(estimate.channels[2], 2)) /
        3);
    EXPECT_NEAR(estimate.combined, rms, 1e-4);

    // Only the first channel asked: an alpha or a spot channel stays out.
    const NoiseEstimate first = EstimateNoise(image, 1);
    ASSERT_EQ(first.channels.size(), 1u);
    EXPECT_EQ(first.combined, estimate.channels[0]);
}

// A 16-bit image reports on the 0 … 255 scale, whether its full scale is 65535 (a file's) or
// 32768 (the host's).
TEST(NoiseEstimate, SixteenBitImagesReportOnTheEightBitScale)
{
    const Picture ramp = [](int x, int y) { return 40.0 + 0.5 * x + 0.3 * y; };
    for (int maxValue : {65535, 32768}) {
        const CImg image = Noisy(160, 160, 1, ramp, {8}, 9, 2, maxValue);
        EXPECT_NEAR(EstimateNoise(image, -1, maxValue).combined, 8.0, 0.4) << "full scale " << maxValue;
    }
    // Light noise that 8 bits would round away is still seen in 16 bits.
    const CImg light = Noisy(160, 160, 1, ramp, {0.5}, 9, 2, 65535);
    EXPECT_NEAR(EstimateNoise(light).combined, 0.5, 0.05);
}

// Clipped areas squeeze the noise; they must not pull the estimate down when the rest of the
// image shows the noise in full.
TEST(NoiseEstimate, ClippedAreasDoNotLowerTheEstimate)
{
    const Picture halfBlack = [](int x, int) { return x < 80 ? 0.0 : 128.0; };
    const CImg image = Noisy(160, 128, 1, halfBlack, {20}, 21);
    EXPECT_NEAR(EstimateNoise(image).combined, 20.0, 1.2);

    const CImg black = Noisy(
        64, 64, 1, [](int, int) { return 0.0; }, {0}, 1);
    EXPECT_EQ(EstimateNoise(black).combined, 0.0f);
}

// Fine texture over most of the picture: the quiet part decides, where a plain median of the
// whole image's detail would read the texture as noise.
TEST(NoiseEstimate, TextureOverMostOfThePictureIsNotTakenForNoise)
{
    const Picture textured = [](int x, int y) {
        if (y < 50)
            return 128.0; // a quiet strip, a quarter of the picture
        return 128.0 + 25.0 * std::sin(x * 2.1 + 0.3 * y) * std::sin(y * 1.7);
    };
    const CImg image = Noisy(200, 200, 1, textured, {4}, 3);
    EXPECT_NEAR(EstimateNoise(image).combined, 4.0, 0.6);
}

// The detail measure tells a picture with structure at a few pixels' scale from a smooth one with
// the same noise, and the structure counts less as the noise grows.
TEST(NoiseEstimate, DetailRisesWithStructureOverTheNoise)
{
    const Picture waves = [](int x, int y) { return 128.0 + 40.0 * std::sin(x * 0.3) * std::sin(y * 0.23); };
    const Picture flat = [](int, int) { return 128.0; };
    const float smooth = EstimateNoise(Noisy(160, 160, 1, flat, {5}, 8)).detail;
    const float light = EstimateNoise(Noisy(160, 160, 1, waves, {5}, 8)).detail;
    const float heavy = EstimateNoise(Noisy(160, 160, 1, waves, {20}, 8)).detail;
    EXPECT_NEAR(smooth, 1.0f, 0.15f);
    EXPECT_GT(light, 3.0f);
    EXPECT_GT(heavy, smooth);
    EXPECT_LT(heavy, light);
}

// A random texture built from 2 × 2 cells downwards, its detail growing by `ratio` (in variance)
// from each scale to the next, as grass and gravel do: `fine` is its diagonal detail's σ at the
// finest scale. side is a power of two.
std::vector<double> FractalTexture(int side, double fine, double ratio, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    int size = 8;
    std::vector<double> level(static_cast<size_t>(size) * size, 128.0);
    int levels = 0;
    for (int s = size; s < side; s *= 2)
        ++levels;
    for (int j = levels - 1; j >= 0; --j) {
        const double sd = fine * std::pow(ratio, 0.5 * j);
        std::vector<double> finer(static_cast<size_t>(4) * size * size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const double m = level[static_cast<size_t>(y) * size + x];
                const double h = sd * normal(random), v = sd * normal(random), d = sd * normal(random);
                const size_t at = static_cast<size_t>(2 * y) * 2 * size + 2 * x;
                finer[at] = m + (h + v + d) / 2;
                finer[at + 1] = m + (h - v - d) / 2;
                finer[at + 2 * size] = m + (-h + v - d) / 2;
                finer[at + 2 * size + 1] = m + (-h - v + d) / 2;
            }
        level = std::move(finer);
        size *= 2;
    }
    return level;
}

// Texture at the noise's own scale all over the picture: the quietest tiles read it as noise,
// the three scales tell it apart.
TEST(NoiseEstimate, ScalesTellTextureAtTheNoisesScaleFromNoise)
{
    const std::vector<double> texture = FractalTexture(256, 5, 1.3, 21);
    const Picture textured = [&texture](int x, int y) { return texture[static_cast<size_t>(y) * 256 + x]; };
    const struct {
        double sigma, tolerance;
    } cases[] = {{3, 1.0}, {5, 0.5}, {10, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sigma " << c.sigma);
        const NoiseEstimate e = EstimateNoise(Noisy(256, 256, 1, textured, {c.sigma}, 12));
        EXPECT_GT(e.combined, c.sigma * 1.15); // what the tiles make of it
        EXPECT_NEAR(e.scaleSigma, c.sigma, c.tolerance);
        EXPECT_NEAR(e.scaleRatio, 1.3, 0.3);
    }
    // Noise alone halves at every scale: nothing to separate, the tiles' estimate stands.
    const NoiseEstimate flat = EstimateNoise(Noisy(
        256, 256, 1, [](int, int) { return 128.0; }, {5}, 12));
    EXPECT_EQ(flat.scaleSigma, 0.0f);
}

// Images too small for tiles are measured as one.
// The estimate's parts run side by side: every figure is the same on one thread as on several, for
// 8- and 16-bit pictures with texture, clipped areas and noise that grows with the brightness.
TEST(NoiseEstimate, TheSameOnAnyNumberOfThreads)
{
    const Picture textured = [](int x, int y) {
        return x < 40 ? 0.0 : 100.0 + 60 * std::sin(0.3 * x) * std::cos(0.2 * y);
    };
    const CImg pictures[] = {Noisy(300, 260, 3, textured, {4, 6, 9}, 31),
                             Noisy(280, 300, 1, textured, {7}, 32, 2, 65535)};
    for (const CImg& image : pictures) {
        const NoiseEstimate one = EstimateNoise(image, -1, -1, 1);
        for (int threads : {2, 5}) {
            SCOPED_TRACE(threads);
            const NoiseEstimate many = EstimateNoise(image, -1, -1, threads);
            EXPECT_EQ(one.channels, many.channels);
            EXPECT_EQ(one.combined, many.combined);
            EXPECT_EQ(one.detail, many.detail);
            EXPECT_EQ(one.scaleSigma, many.scaleSigma);
            EXPECT_EQ(one.scaleRatio, many.scaleRatio);
            EXPECT_EQ(one.levels, many.levels);
            EXPECT_EQ(one.levelSigma, many.levelSigma);
            EXPECT_EQ(one.levelRatio, many.levelRatio);
            EXPECT_EQ(one.blockiness, many.blockiness);
            EXPECT_EQ(one.colourFinestShare, many.colourFinestShare);
            EXPECT_EQ(one.finestShare, many.finestShare);
            EXPECT_EQ(one.jpeg, many.jpeg);
        }
    }
}

TEST(NoiseEstimate, SmallImagesAreMeasuredWhole)
{
    const CImg image = Noisy(
        24, 20, 1, [](int, int) { return 100.0; }, {10}, 4);
    EXPECT_NEAR(EstimateNoise(image).combined, 10.0, 2.0);
    const CImg tiny = Noisy(
        2, 2, 1, [](int, int) { return 100.0; }, {0}, 4);
    EXPECT_EQ(EstimateNoise(tiny).combined, 0.0f);
    EXPECT_EQ(EstimateNoise(tiny).detail, 0.0f); // no coarse blocks to compare
}

TEST(NoiseEstimate, UnusableImagesAndArgumentsAreRefusedWithTheirReason)
{
    struct Refused {
        int width, height, channels, asked, maxValue;
        const char* text;
    };
    const Refused cases[] = {
        {1, 1, 1, -1, -1, "1 x 1 pixels"},      {1, 40, 1, -1, -1, "1 x 40 pixels"},
        {40, 1, 3, -1, -1, "40 x 1 pixels"},    {8, 8, 3, 4, -1, "4 channels asked of an image with 3"},
        {8, 8, 3, 0, -1, "0 channels asked"},   {8, 8, 1, -1, 300, "full-scale value 300"},
        {8, 8, 1, -1, 0, "full-scale value 0"},
    };
    for (const Refused& r : cases) {
        CImg image;
        image.Allocate(r.width, r.height, 1, r.channels);
        std::memset(image.m_pData, 7, image.ByteCount());
        try {
            EstimateNoise(image, r.asked, r.maxValue);
            ADD_FAILURE() << r.text << ": no exception";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(r.text), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("Noise estimate: ", 0), 0u) << e.what();
        }
    }
    CImg empty;
    EXPECT_THROW(EstimateNoise(empty), Exception);
}

} // namespace
} // namespace calmora
