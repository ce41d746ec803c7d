#include "calmora/SureRisk.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "common/Exception.h"

namespace calmora {

std::vector<float> RademacherProbe(size_t n, uint32_t seed)
{
    // The generator's raw output is fixed by the standard; distributions are not.
    std::mt19937 random(seed);
    std::vector<float> probe(n);
    uint32_t bits = 0;
    for (size_t i = 0; i < n; ++i) {
        // One 32-bit draw serves 32 samples, lowest bit first, so sample 32 starts the second
        // draw.
        if (i % 32 == 0)
            bits = static_cast<uint32_t>(random());
        probe[i] = (bits & 1u) ? 1.0f : -1.0f;
        bits >>= 1;
    }
    return probe;
}

RiskEstimate EstimateRisk(std::span<const float> noisy, std::span<const float> filtered, std::span<const float> probed,
                          std::span<const float> probe, std::span<const uint8_t> counted, float epsilon, float sigma)
{
    const size_t n = noisy.size();
    if (filtered.size() != n || probed.size() != n || probe.size() != n || (!counted.empty() && counted.size() != n))
        throw Exception("Risk estimate: the sample arrays differ in size");
    if (!(sigma > 0) || !std::isfinite(sigma) || !(epsilon > 0) || !std::isfinite(epsilon))
        throw Exception("Risk estimate: the noise level and the probe step must be positive");
    double residual = 0, divergence = 0;
    size_t samples = 0;
    for (size_t i = 0; i < n; ++i) {
        // Skipped samples stay out of the divisor too, so the results are means over the counted
        // ones.
        if (!counted.empty() && !counted[i])
            continue;
        const double r = static_cast<double>(noisy[i]) - filtered[i];
        residual += r * r;
        divergence += static_cast<double>(probe[i]) * (static_cast<double>(probed[i]) - filtered[i]);
        ++samples;
    }
    if (samples == 0)
        throw Exception("Risk estimate: no sample to count (all clipped)");
    RiskEstimate e;
    e.samples = samples;
    e.residual = residual / static_cast<double>(samples);
    e.divergence = divergence / epsilon / static_cast<double>(samples);
    e.risk = RiskAt(e, sigma);
    return e;
}

RiskEstimate EstimateWeightedRisk(std::span<const float> noisy, std::span<const float> filtered,
                                  std::span<const float> probed, std::span<const float> probe,
                                  std::span<const uint8_t> counted, std::span<const float> weights, float epsilon,
                                  float sigma)
{
    if (weights.size() != noisy.size())
        throw Exception("Risk estimate: the sample arrays differ in size");
    RiskEstimate e = EstimateRisk(noisy, filtered, probed, probe, counted, epsilon, sigma);
    double weight = 0, divergence = 0;
    for (size_t i = 0; i < noisy.size(); ++i) {
        if (!counted.empty() && !counted[i])
            continue;
        weight += weights[i];
        divergence += static_cast<double>(weights[i]) * probe[i] * (static_cast<double>(probed[i]) - filtered[i]);
    }
    e.weighted = true;
    e.weight = weight / static_cast<double>(e.samples);
    e.weightedDivergence = divergence / epsilon / static_cast<double>(e.samples);
    e.risk = RiskAt(e, sigma);
    return e;
}

double RiskAt(const RiskEstimate& estimate, double sigma)
{
    const double variance = sigma * sigma;
    if (estimate.weighted)
        return estimate.residual - variance * estimate.weight + 2 * variance * estimate.weightedDivergence;
    return estimate.residual - variance + 2 * variance * estimate.divergence;
}

double NoiseBound(const RiskEstimate& estimate)
{
    const double room = estimate.weighted ? estimate.weight - 2 * estimate.weightedDivergence
                                          : 1 - 2 * estimate.divergence;
    if (!(room > 0))
        return std::numeric_limits<double>::infinity();
    return std::sqrt(std::max(0.0, estimate.residual) / room);
}

} // namespace calmora
