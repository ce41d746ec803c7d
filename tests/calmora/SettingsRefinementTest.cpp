// The strength refined on the image itself, with the smoothing engine in the loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SmoothingRun.h"
#include "calmora/SettingsRefinement.h"
#include "calmora/SuggestedSettings.h"
#include "common/Exception.h"

namespace calmora::test {
namespace {

// A disc, a bar and a ramp, levels clear of the range's ends, on `channels` channels.
double Clean(int x, int y, int c)
{
    const int dx = x - 50, dy = y - 60;
    if (dx * dx + dy * dy < 30 * 30)
        return 180.0 - 10 * c;
    if (x > 85 && y > 20 && y < 50)
        return 70.0;
    return 90.0 + 0.5 * x + 10 * c;
}

struct Noisy {
    CImg image;
    std::vector<double> clean; // interleaved, 0 … 255 scale
};

// Noise of variance σ² + shot × the clean value (shot 0: σ everywhere).
Noisy MakeNoisy(int width, int height, int channels, double sigma, uint32_t seed, double shot = 0)
{
    Noisy n;
    n.image.Allocate(width, height, 1, channels);
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const double v = Clean(x, y, c);
                n.clean.push_back(v);
                const double sd = std::sqrt(sigma * sigma + shot * v);
                n.image.Row(y)[x * channels + c] = static_cast<uint8_t>(
                    std::clamp(std::lround(v + sd * normal(random)), 0L, 255L));
            }
    return n;
}

// The true mean squared error of smoothing the whole image with p, on the refinement's 16-bit scale.
double TrueMse(const Noisy& n, SmoothingParameters p)
{
    const CImg& eight = n.image;
    CImg sixteen;
    sixteen.Allocate(eight.m_iWidth, eight.m_iHeight, 2, eight.m_iChannels);
    for (int y = 0; y < eight.m_iHeight; ++y)
        for (int i = 0; i < eight.RowBytes(); ++i)
            reinterpret_cast<uint16_t*>(sixteen.Row(y))[i] = static_cast<uint16_t>(eight.Row(y)[i] * 256);
    Smoother s;
    p.value_scale = 1.0f / 256;
    s.algorithm.m_Params = p;
    EXPECT_EQ(s.Run(sixteen, nullptr, 2), "");
    double sum = 0;
    size_t k = 0;
    for (int y = 0; y < eight.m_iHeight; ++y)
        for (int i = 0; i < eight.RowBytes(); ++i, ++k) {
            const double d = reinterpret_cast<uint16_t*>(sixteen.Row(y))[i] / 256.0 - n.clean[k];
            sum += d * d;
        }
    return sum / static_cast<double>(k);
}

NoiseEstimate Estimate(double sigma, float detail = 1)
{
    NoiseEstimate e;
    e.combined = static_cast<float>(sigma);
    e.detail = detail;
    return e;
}

SmoothingParameters WithAmplitude(float amplitude)
{
    SmoothingParameters p{};
    SetDefaults(p);
    p.amplitude = amplitude;
    return p;
}

SmoothingParameters WithAmplitudeOf(SmoothingParameters p, float factor)
{
    p.amplitude *= factor;
    return p;
}

// A short search on 64-pixel crops over two threads: the strength, and the iterations if asked.
RefinementOptions SmallSearch(int crops, bool iterations)
{
    RefinementOptions options;
    options.threads = 2;
    options.crops = crops;
    options.cropSize = 64;
    options.iterations = iterations;
    options.geometry = false;
    options.structureBlurFactors.clear();
    options.spatialStep = false;
    return options;
}

// One crop as large as the image: every candidate's estimated risk is the true error of the same
// run, within the noise of one probe and one noise draw.
TEST(SettingsRefinement, RiskTracksTheTrueErrorOfTheEngine)
{
    for (double sigma : {6.0, 20.0}) {
        SCOPED_TRACE(sigma);
        const Noisy n = MakeNoisy(128, 128, 1, sigma, 3);
        RefinementOptions options;
        options.threads = 2;
        options.crops = 1;
        options.cropSize = 128;
        options.narrowings = 0;
        options.iterations = false;
        options.geometry = false;
        options.structureBlurFactors.clear();
        options.spatialStep = false;
        options.factors = {0.25f, 1.0f, 4.0f};
        const SmoothingParameters start = SuggestSettings(static_cast<float>(sigma));
        const Refinement r = RefineSettings(n.image, Estimate(sigma), start, options);
        ASSERT_TRUE(r.refined);
        ASSERT_EQ(r.tried.size(), 3u);
        EXPECT_FLOAT_EQ(r.sigma, static_cast<float>(sigma)); // a smooth picture: nothing to bound
        for (const RefinementCandidate& k : r.tried) {
            SCOPED_TRACE(k.factor);
            const double truth = TrueMse(n, WithAmplitudeOf(start, k.factor));
            EXPECT_NEAR(k.risk, truth, 0.08 * sigma * sigma);
        }
    }
}

// Noise that grows with the brightness: with the level function in the estimate, the risks are
// taken at its variances, not at the quiet dark tiles' σ, and track the true error as well.
TEST(SettingsRefinement, RiskWithTheLevelFunctionTracksTheTrueError)
{
    const double a = 2, b = 9;
    const Noisy n = MakeNoisy(128, 128, 1, std::sqrt(b), 3, a);
    NoiseEstimate e;
    e.levels.emplace_back();
    for (int k = 0; k < kLevelBins; ++k)
        e.levels[0][static_cast<size_t>(k)] = static_cast<float>(std::sqrt(a * (k + 0.5) * 256 / kLevelBins + b));
    double variance = 0;
    for (double v : n.clean)
        variance += a * v + b;
    variance /= static_cast<double>(n.clean.size());
    e.levelSigma = static_cast<float>(std::sqrt(variance));
    e.combined = static_cast<float>(std::sqrt(b + a * 70)); // the quietest, darkest tiles
    e.detail = 1;
    e.brightnessDependent = true;
    RefinementOptions options = SmallSearch(1, false);
    options.cropSize = 128;
    options.narrowings = 0;
    options.factors = {0.25f, 1.0f, 4.0f};
    const SmoothingParameters start = SuggestSettings(e);
    // The rule takes the level function's σ, and the detail over it.
    EXPECT_EQ(start.amplitude, SuggestSettings(e.levelSigma, e.detail * e.combined / e.levelSigma).amplitude);
    const Refinement r = RefineSettings(n.image, e, start, options);
    ASSERT_TRUE(r.refined);
    ASSERT_EQ(r.tried.size(), 4u); // and the defaults
    for (const RefinementCandidate& k : r.tried) {
        SCOPED_TRACE(k.factor);
        const double truth = TrueMse(n, k.params);
        EXPECT_NEAR(k.risk, truth, 0.08 * variance);
    }
}

// Where the noise is not alike everywhere the defaults are one more candidate: from a start far too
// strong for light noise, searched only near it, they are what is suggested. Noise alike everywhere
// keeps the search as it was, without them.
TEST(SettingsRefinement, DefaultsAreACandidateWhereTheNoiseIsNotAlike)
{
    const Noisy n = MakeNoisy(128, 128, 1, 4, 11);
    SmoothingParameters defaults{};
    SetDefaults(defaults);
    RefinementOptions options = SmallSearch(2, false);
    options.factors = {1.0f, 2.0f};
    options.narrowings = 0;
    struct Case {
        const char* name;
        bool rising, jpeg, defaultsChosen;
    } const cases[] = {
        {"alike", false, false, false},
        {"rising with brightness", true, false, true},
        {"JPEG file", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoiseEstimate e = Estimate(4);
        e.levels.emplace_back();
        e.levels[0].fill(4);
        e.levelSigma = 4;
        e.brightnessDependent = c.rising;
        e.jpeg = c.jpeg;
        const Refinement r = RefineSettings(n.image, e, WithAmplitude(2000), options);
        ASSERT_TRUE(r.refined);
        bool tried = false;
        for (const RefinementCandidate& k : r.tried)
            tried = tried || (k.params.amplitude == defaults.amplitude && k.params.iterations == defaults.iterations &&
                              k.params.dl == defaults.dl && k.params.sigma == defaults.sigma);
        EXPECT_EQ(tried, c.defaultsChosen);
        EXPECT_EQ(r.params.amplitude == defaults.amplitude && r.params.dl == defaults.dl, c.defaultsChosen)
            << r.params.amplitude;
    }
}

// From a strength far too weak or far too strong, the search moves the right way and lowers the
// true error.
TEST(SettingsRefinement, SearchMovesTowardTheRightStrength)
{
    struct Case {
        double sigma;
        float amplitude;
        bool stronger;
    } const cases[] = {{15, 4, true}, {3, 300, false}};
    const RefinementOptions options = SmallSearch(RefinementOptions{}.crops, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        const Noisy n = MakeNoisy(160, 140, 3, c.sigma, 5);
        const SmoothingParameters start = WithAmplitude(c.amplitude);
        const Refinement r = RefineSettings(n.image, Estimate(c.sigma), start, options);
        ASSERT_TRUE(r.refined);
        EXPECT_EQ(r.factor > 1, c.stronger) << r.factor;
        EXPECT_FLOAT_EQ(r.params.amplitude * static_cast<float>(r.params.iterations), c.amplitude * r.factor);
        EXPECT_LT(TrueMse(n, r.params), 0.8 * TrueMse(n, start));
    }
}

// On a JPEG file the risk misjudges the strength (its noise is not independent from sample to
// sample): every candidate keeps the start's strength, and the iterations and the spatial step are
// still searched.
TEST(SettingsRefinement, OnAJpegFileTheStrengthStays)
{
    const Noisy n = MakeNoisy(160, 140, 3, 12, 5);
    NoiseEstimate e = Estimate(12);
    e.jpeg = true;
    const SmoothingParameters start = WithAmplitude(40);
    RefinementOptions options = SmallSearch(RefinementOptions{}.crops, true);
    options.geometry = true; // asked for, and still not searched
    options.structureBlurFactors = {0.6f};
    options.spatialStep = true;
    const Refinement r = RefineSettings(n.image, e, start, options);
    ASSERT_TRUE(r.refined);
    bool otherIterations = false, otherStep = false;
    for (const RefinementCandidate& c : r.tried) {
        EXPECT_FLOAT_EQ(c.params.amplitude * static_cast<float>(c.params.iterations), start.amplitude);
        EXPECT_EQ(c.params.sigma, start.sigma);
        EXPECT_EQ(c.params.alpha, start.alpha);
        otherIterations = otherIterations || c.params.iterations != start.iterations;
        otherStep = otherStep || c.params.dl != start.dl;
    }
    EXPECT_TRUE(otherIterations);
    EXPECT_TRUE(otherStep);
    EXPECT_FLOAT_EQ(r.factor, 1.0f);
}

// A σ read too high (texture taken for noise) is lowered for the risks: by the three scales where
// they separate texture from noise, else by the detail figure, and by what the residuals allow.
TEST(SettingsRefinement, InflatedNoiseLevelIsLowered)
{
    const Noisy n = MakeNoisy(128, 128, 1, 5, 8);
    const RefinementOptions options = SmallSearch(2, false);
    struct Case {
        float sigma, detail, scaleSigma, scaleRatio, lowest, highest;
    } const cases[] = {
        {30, 1, 0, 0, 4.5f, 15},  // the residuals' bound
        {8, 14, 0, 0, 4, 4},      // 8 (3.5 / 14)^0.5, below the bound
        {5, 3.5f, 0, 0, 5, 5},    // at the pivot: as estimated
        {8, 14, 5, 1.2f, 5, 5},   // the scales' σ instead of the detail correction
        {8, 14, 5, 0.6f, 4, 4},   // texture fading too fast for the scales: the detail correction
        {5, 1.5f, 3, 1.2f, 5, 5}, // a smooth picture: as estimated
        {5, 14, 9, 1.2f, 5, 5},   // never above the estimate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sigma << " detail " << c.detail << " scales " << c.scaleSigma << " ratio "
                                        << c.scaleRatio);
        NoiseEstimate e = Estimate(c.sigma, c.detail);
        e.scaleSigma = c.scaleSigma;
        e.scaleRatio = c.scaleRatio;
        const Refinement r = RefineSettings(n.image, e, WithAmplitude(60), options);
        ASSERT_TRUE(r.refined);
        EXPECT_GE(r.sigma, c.lowest * 0.999f);
        EXPECT_LE(r.sigma, c.highest * 1.001f);
    }
}

// The same image gives the same settings, on any number of threads.
TEST(SettingsRefinement, SameImageSameSettings)
{
    const Noisy n = MakeNoisy(200, 150, 3, 12, 9);
    const SmoothingParameters start = SuggestSettings(12);
    RefinementOptions options;
    options.cropSize = 64;
    options.threads = 1;
    const Refinement a = RefineSettings(n.image, Estimate(12), start, options);
    options.threads = 3;
    const Refinement b = RefineSettings(n.image, Estimate(12), start, options);
    ASSERT_TRUE(a.refined);
    ASSERT_EQ(a.tried.size(), b.tried.size());
    for (size_t i = 0; i < a.tried.size(); ++i) {
        EXPECT_EQ(a.tried[i].factor, b.tried[i].factor);
        EXPECT_EQ(a.tried[i].risk, b.tried[i].risk);
    }
    EXPECT_EQ(a.factor, b.factor);
    EXPECT_EQ(a.params.iterations, b.params.iterations);
    EXPECT_EQ(a.params.sigma, b.params.sigma);
    EXPECT_EQ(a.params.alpha, b.params.alpha);
    EXPECT_EQ(a.params.dl, b.params.dl);
}

// A trial run that ends a while after it starts and signals its end from a thread of its own, as a
// worker's does; its reply to the poll that finds it done (GET_RESULT's, through a worker) signals
// once more, a stale signal the next run must not take for its own end. It leaves the image as it
// is and counts the polls.
class SignallingRun : public SmoothingRun {
public:
    explicit SignallingRun(std::atomic<int>& polls) : m_Polls(polls) {}
    ~SignallingRun() override { m_Ender = {}; }
    void Start(const CImg&, const CImg&, const SmoothingParameters&, const PluginSettings&) override
    {
        m_Ender = {};
        m_bDone = false;
        m_Ender = std::jthread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_bDone = true;
            m_pCallbacks->Finished();
        });
    }
    bool Poll(float&) override
    {
        ++m_Polls;
        if (!m_bDone)
            return false;
        m_pCallbacks->Finished();
        return true;
    }
    bool TakeError(std::string&) override { return false; }
    void Stop() override {}
    void SetCallbacks(std::unique_ptr<FilterRunCallbacks> callbacks) override { m_pCallbacks = std::move(callbacks); }

private:
    std::atomic<int>& m_Polls;
    std::unique_ptr<FilterRunCallbacks> m_pCallbacks;
    std::atomic<bool> m_bDone{false};
    std::jthread m_Ender;
};

// Each trial run is polled about once after its end's signal: never through a stale signal left by
// the last run, never without a pause while it is still going.
TEST(SettingsRefinement, EachTrialRunIsPolledAboutOnce)
{
    const Noisy n = MakeNoisy(64, 64, 1, 10, 2);
    RefinementOptions options = SmallSearch(1, false);
    options.threads = 1;
    options.factors = {0.5f, 1.0f, 2.0f};
    options.narrowings = 0;
    std::atomic<int> polls{0};
    const Refinement r = RefineSettings(n.image, Estimate(10), WithAmplitude(40), options, -1, -1,
                                        [&polls] { return std::make_unique<SignallingRun>(polls); });
    ASSERT_TRUE(r.refined);
    const int runs = 2 * static_cast<int>(r.tried.size());
    EXPECT_EQ(runs, 6);
    // One poll a run, a few more where a loaded machine delays the end's signal past the wait.
    EXPECT_LE(polls.load(), 3 * runs);
}

// With a tolerance on the risk, the cheaper of nearly equal candidates is taken: never a dearer one,
// never one outside the tolerance.
TEST(SettingsRefinement, ToleranceTakesTheCheaperOfNearlyEqualRisks)
{
    const Noisy n = MakeNoisy(128, 128, 1, 15, 4);
    RefinementOptions options = SmallSearch(2, true);
    const Refinement exact = RefineSettings(n.image, Estimate(15), WithAmplitude(60), options);
    options.riskTolerance = 0.3f;
    const Refinement loose = RefineSettings(n.image, Estimate(15), WithAmplitude(60), options);
    ASSERT_TRUE(exact.refined && loose.refined);
    auto steps = [](const SmoothingParameters& p) { return p.iterations * (1 + std::sqrt(2.0 * p.amplitude) / p.dl); };
    auto riskOf = [](const Refinement& r) {
        for (const RefinementCandidate& k : r.tried)
            if (std::memcmp(&k.params, &r.params, offsetof(SmoothingParameters, alt_amplitude) + 1) == 0)
                return k.risk;
        return -1.0;
    };
    EXPECT_LT(steps(loose.params), steps(exact.params));
    EXPECT_LE(riskOf(loose), 1.3 * riskOf(exact) + 1e-9);
    EXPECT_GE(riskOf(loose), riskOf(exact));
}

// A 16-bit image is measured on the 8-bit scale: the same picture at 257 times the values gives the
// same choice and nearly the same risks; on the host's 0 … 32768 scale, samples above full scale
// are taken as clipped.
TEST(SettingsRefinement, SixteenBitImagesOnTheirOwnScale)
{
    const Noisy n = MakeNoisy(128, 128, 3, 12, 6);
    CImg sixteen, host;
    sixteen.Allocate(128, 128, 2, 3);
    host.Allocate(128, 128, 2, 3);
    for (int y = 0; y < 128; ++y)
        for (int i = 0; i < 128 * 3; ++i) {
            const int v = n.image.Row(y)[i];
            reinterpret_cast<uint16_t*>(sixteen.Row(y))[i] = static_cast<uint16_t>(v * 257);
            reinterpret_cast<uint16_t*>(host.Row(y))[i] = static_cast<uint16_t>(i % 7 ? v * 128 : 65535);
        }
    const RefinementOptions options = SmallSearch(2, true);
    const Refinement eight = RefineSettings(n.image, Estimate(12), WithAmplitude(40), options);
    const Refinement wide = RefineSettings(sixteen, Estimate(12), WithAmplitude(40), options);
    ASSERT_TRUE(eight.refined && wide.refined);
    EXPECT_EQ(eight.factor, wide.factor);
    EXPECT_EQ(eight.params.iterations, wide.params.iterations);
    ASSERT_EQ(eight.tried.size(), wide.tried.size());
    for (size_t i = 0; i < eight.tried.size(); ++i)
        EXPECT_NEAR(eight.tried[i].risk, wide.tried[i].risk, 0.02 * eight.tried[i].risk);
    const Refinement onHostScale = RefineSettings(host, Estimate(12), WithAmplitude(40), options, 3, 32768);
    EXPECT_TRUE(onHostScale.refined);
    for (const RefinementCandidate& k : onHostScale.tried)
        EXPECT_TRUE(std::isfinite(k.risk));
}

// Nothing to measure: the start comes back untouched.
TEST(SettingsRefinement, NothingToMeasureLeavesTheStart)
{
    const Noisy small = MakeNoisy(12, 40, 1, 10, 1);
    const Noisy good = MakeNoisy(64, 64, 1, 10, 1);
    CImg white;
    white.Allocate(64, 64, 1, 1);
    std::memset(white.m_pData, 255, static_cast<size_t>(white.m_iStride) * 64);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        const CImg* image;
        float sigma;
        float amplitude;
    } const cases[] = {
        {"under 16 pixels", &small.image, 10, 60},    {"no noise", &good.image, 0, 60},
        {"sigma not a number", &good.image, nan, 60}, {"amplitude 0", &good.image, 10, 0},
        {"every sample clipped", &white, 10, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SmoothingParameters start = WithAmplitude(c.amplitude);
        const Refinement r = RefineSettings(*c.image, Estimate(c.sigma), start);
        EXPECT_FALSE(r.refined);
        EXPECT_TRUE(r.tried.empty());
        EXPECT_EQ(std::memcmp(&r.params, &start, offsetof(SmoothingParameters, alt_amplitude) + 1), 0);
    }
}

TEST(SettingsRefinement, RefusesUnusableChannelCounts)
{
    const Noisy n = MakeNoisy(64, 64, 3, 10, 1);
    for (int channels : {0, 4})
        EXPECT_THROW(RefineSettings(n.image, Estimate(10), WithAmplitude(60), {}, channels), Exception) << channels;
}

} // namespace
} // namespace calmora::test
