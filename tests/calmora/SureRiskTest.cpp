#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "calmora/SureRisk.h"
#include "common/Exception.h"

namespace calmora {
namespace {

// A 1-D signal with smooth stretches and jumps, and its noisy copy (seeded Gaussian noise).
struct Signal {
    std::vector<float> clean, noisy;
};

Signal MakeSignal(size_t n, float sigma, uint32_t seed)
{
    Signal s;
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, sigma);
    for (size_t i = 0; i < n; ++i) {
        const float x = 100.0f + 40.0f * std::sin(0.01f * static_cast<float>(i)) + ((i / 500) % 2 ? 30.0f : 0.0f);
        s.clean.push_back(x);
        s.noisy.push_back(x + normal(random));
    }
    return s;
}

using Filter = std::function<std::vector<float>(const std::vector<float>&)>;

// Circular moving average over 2 r + 1 samples.
Filter Box(int r)
{
    return [r](const std::vector<float>& y) {
        const ptrdiff_t n = static_cast<ptrdiff_t>(y.size());
        std::vector<float> out(y.size());
        for (ptrdiff_t i = 0; i < n; ++i) {
            double sum = 0;
            for (ptrdiff_t k = -r; k <= r; ++k)
                sum += y[static_cast<size_t>(((i + k) % n + n) % n)];
            out[static_cast<size_t>(i)] = static_cast<float>(sum / (2 * r + 1));
        }
        return out;
    };
}

RiskEstimate Estimate(const Filter& f, const std::vector<float>& noisy, float sigma, float epsilon, uint32_t seed)
{
    const std::vector<float> probe = RademacherProbe(noisy.size(), seed);
    std::vector<float> moved = noisy;
    for (size_t i = 0; i < moved.size(); ++i)
        moved[i] += epsilon * probe[i];
    return EstimateRisk(noisy, f(noisy), f(moved), probe, {}, epsilon, sigma);
}

double TrueMse(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    return sum / static_cast<double>(a.size());
}

// For the identity the residual vanishes and the divergence is one sample per sample, so the
// estimate is the noise variance itself, whatever the probe.
TEST(SureRisk, IdentityGivesTheNoiseVariance)
{
    const Signal s = MakeSignal(4000, 7.0f, 1);
    const RiskEstimate e = Estimate([](const std::vector<float>& y) { return y; }, s.noisy, 7.0f, 0.3f, 5);
    EXPECT_NEAR(e.divergence, 1.0, 1e-4); // y + ε b − y in single precision
    EXPECT_DOUBLE_EQ(e.residual, 0.0);
    EXPECT_NEAR(e.risk, 49.0, 49.0 * 1e-4);
    EXPECT_EQ(e.samples, 4000u);
}

struct LinearCase {
    const char* name;
    Filter filter;
    double divergence; // exact, per sample
};

// For linear filters the probe's divergence has a known answer, and the estimate tracks the true
// mean squared error within the noise of one draw: under-smoothing (shrinkage), a light and a
// heavy blur whose error is mostly bias.
TEST(SureRisk, LinearFiltersMatchTheTrueError)
{
    const LinearCase cases[] = {
        {"shrink by half",
         [](const std::vector<float>& y) {
             std::vector<float> out(y);
             for (float& v : out)
                 v *= 0.5f;
             return out;
         },
         0.5},
        {"box 3", Box(1), 1.0 / 3},
        {"box 9", Box(4), 1.0 / 9},
        {"box 41", Box(20), 1.0 / 41},
    };
    for (float sigma : {3.0f, 20.0f}) {
        const Signal s = MakeSignal(200000, sigma, 7);
        for (const LinearCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at sigma " << sigma);
            const RiskEstimate e = Estimate(c.filter, s.noisy, sigma, 0.05f * sigma, 11);
            EXPECT_NEAR(e.divergence, c.divergence, 0.01);
            const double truth = TrueMse(c.filter(s.noisy), s.clean);
            EXPECT_NEAR(e.risk, truth, 0.03 * truth + 0.01 * sigma * sigma);
        }
    }
}

// Noise whose variance differs between samples (σ² w_i), under a filter that smooths where the
// noise is strong and keeps the rest: the weighted estimate tracks the true error, while the plain
// one at the mean variance cannot tell where the filter's divergence falls. Weights of 1 give the
// plain estimate.
TEST(SureRisk, VariancePerSampleMatchesTheTrueError)
{
    const size_t n = 200000;
    const float sigma = 6.0f;
    auto strong = [](size_t i) { return (i / 1000) % 2 == 0; };
    std::mt19937 random(21);
    std::normal_distribution<float> normal;
    std::vector<float> clean, noisy, weights;
    for (size_t i = 0; i < n; ++i) {
        weights.push_back(strong(i) ? 4.0f : 0.25f);
        clean.push_back(100.0f + 30.0f * std::sin(0.003f * static_cast<float>(i)));
        noisy.push_back(clean.back() + sigma * std::sqrt(weights.back()) * normal(random));
    }
    const Filter box = Box(4);
    auto f = [&](const std::vector<float>& y) {
        std::vector<float> out = box(y);
        for (size_t i = 0; i < y.size(); ++i)
            if (!strong(i))
                out[i] = y[i];
        return out;
    };
    const float epsilon = 0.3f;
    const std::vector<float> probe = RademacherProbe(n, 4);
    std::vector<float> moved = noisy;
    for (size_t i = 0; i < n; ++i)
        moved[i] += epsilon * probe[i];
    const std::vector<float> filtered = f(noisy), probed = f(moved);
    const double truth = TrueMse(filtered, clean);

    const RiskEstimate weighted = EstimateWeightedRisk(noisy, filtered, probed, probe, {}, weights, epsilon, sigma);
    EXPECT_TRUE(weighted.weighted);
    EXPECT_NEAR(weighted.weight, 2.125, 1e-3);
    EXPECT_NEAR(weighted.risk, truth, 0.08 * truth); // one draw: about 0.03 × truth from chance alone
    const float meanSigma = sigma * std::sqrt(2.125f);
    const RiskEstimate plain = EstimateRisk(noisy, filtered, probed, probe, {}, epsilon, meanSigma);
    EXPECT_GT(std::abs(plain.risk - truth), 0.3 * truth) << "the fixture does not tell the two apart";

    const std::vector<float> ones(n, 1.0f);
    const RiskEstimate even = EstimateWeightedRisk(noisy, filtered, probed, probe, {}, ones, epsilon, meanSigma);
    EXPECT_NEAR(even.risk, plain.risk, 1e-6 * std::abs(plain.risk));
    EXPECT_THROW(EstimateWeightedRisk(noisy, filtered, probed, probe, {}, std::vector<float>(n - 1, 1.0f), epsilon,
                                      sigma),
                 Exception);
}

// Samples left out (clipped ones, in use) do not enter the sums, whatever they hold.
TEST(SureRisk, UncountedSamplesAreLeftOut)
{
    Signal s = MakeSignal(3000, 5.0f, 3);
    const Filter f = Box(2);
    const std::vector<float> probe = RademacherProbe(s.noisy.size(), 9);
    std::vector<float> moved = s.noisy;
    for (size_t i = 0; i < moved.size(); ++i)
        moved[i] += 0.25f * probe[i];
    std::vector<float> filtered = f(s.noisy), probed = f(moved);
    std::vector<uint8_t> counted(s.noisy.size(), 1);
    const RiskEstimate all = EstimateRisk(s.noisy, filtered, probed, probe, counted, 0.25f, 5.0f);
    // Spoil a stretch and leave it out; also shift the counted mask's figures for comparison.
    std::vector<float> noisy = s.noisy;
    for (size_t i = 100; i < 400; ++i) {
        noisy[i] = 1e6f;
        probed[i] = -1e6f;
        counted[i] = 0;
    }
    const RiskEstimate part = EstimateRisk(noisy, filtered, probed, probe, counted, 0.25f, 5.0f);
    EXPECT_EQ(part.samples, 2700u);
    EXPECT_TRUE(std::isfinite(part.risk));
    EXPECT_NEAR(part.risk, all.risk, 0.1 * all.risk);
}

TEST(SureRisk, RefusesWhatItCannotMeasure)
{
    const std::vector<float> a(10, 1.0f), shorter(9, 1.0f);
    const std::vector<uint8_t> none(10, 0), wrong(3, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(EstimateRisk(a, shorter, a, a, {}, 0.1f, 1.0f), Exception);
    EXPECT_THROW(EstimateRisk(a, a, a, a, wrong, 0.1f, 1.0f), Exception);
    EXPECT_THROW(EstimateRisk(a, a, a, a, none, 0.1f, 1.0f), Exception);
    for (float sigma : {0.0f, -1.0f, nan})
        EXPECT_THROW(EstimateRisk(a, a, a, a, {}, 0.1f, sigma), Exception) << sigma;
    for (float epsilon : {0.0f, nan, std::numeric_limits<float>::infinity()})
        EXPECT_THROW(EstimateRisk(a, a, a, a, {}, epsilon, 1.0f), Exception) << epsilon;
    EXPECT_THROW(EstimateRisk({}, {}, {}, {}, {}, 0.1f, 1.0f), Exception);
}

// The same seed gives the same probe (the suggestion must not change from run to run); the
// samples are ±1 and balanced.
TEST(SureRisk, ProbeIsSeededAndBalanced)
{
    const std::vector<float> a = RademacherProbe(10001, 42), b = RademacherProbe(10001, 42);
    const std::vector<float> c = RademacherProbe(10001, 43);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    double sum = 0;
    for (float v : a) {
        ASSERT_TRUE(v == 1.0f || v == -1.0f);
        sum += v;
    }
    EXPECT_LT(std::abs(sum), 400.0); // 4 standard deviations of the sum of 10 001 signs
}

} // namespace
} // namespace calmora
