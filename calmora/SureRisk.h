// Mean squared error of a denoiser's output estimated without the clean image: Stein's unbiased
// risk estimate, with the divergence taken by one random probe (Monte Carlo).
//
// For y = x + n, n white Gaussian of standard deviation σ, and a filter f,
//     E |f(y) − x|² / N = E [ |y − f(y)|² / N − σ² + 2 σ² div f(y) / N ],
// and for a probe b of independent ±1 samples and a small ε,
//     div f(y) ≈ bᵀ (f(y + ε b) − f(y)) / ε.
// Samples that were clipped at the ends of the range break the Gaussian model and are left out of
// the sums (the filter still sees them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace calmora {

struct RiskEstimate {
    double risk = 0;       // the estimated mean squared error per sample
    double residual = 0;   // |y − f(y)|² / N
    double divergence = 0; // div f(y) / N: 0 for a constant output, 1 for the identity
    size_t samples = 0;    // N, the samples counted
    // With a variance per sample (σ² times a weight w_i, for noise that depends on the brightness):
    // the mean weight and Σ w_i b_i (f(y + ε b) − f(y))_i / (ε N); `weighted` false: every w_i is 1.
    bool weighted = false;
    double weight = 1;
    double weightedDivergence = 0;
};

// n samples of ±1, the same for the same seed on every platform.
std::vector<float> RademacherProbe(size_t n, uint32_t seed);

// The estimate from the noisy samples, the filter's output for them and for noisy + ε probe.
// `counted` (empty: all) marks the samples that enter the sums. Throws Exception when the sizes
// differ, σ or ε is not positive and finite, or no sample is counted.
RiskEstimate EstimateRisk(std::span<const float> noisy, std::span<const float> filtered, std::span<const float> probed,
                          std::span<const float> probe, std::span<const uint8_t> counted, float epsilon, float sigma);

// The same where each sample's noise variance is σ² times its weight (`weights`, one per sample):
//     E |f(y) − x|² / N = E [ |y − f(y)|² / N − σ² Σ w_i / N + 2 σ² Σ w_i ∂f_i/∂y_i / N ].
RiskEstimate EstimateWeightedRisk(std::span<const float> noisy, std::span<const float> filtered,
                                  std::span<const float> probed, std::span<const float> probe,
                                  std::span<const uint8_t> counted, std::span<const float> weights, float epsilon,
                                  float sigma);

// The estimate's risk for another noise level: the residual and the divergence do not depend on σ.
double RiskAt(const RiskEstimate& estimate, double sigma);

// The largest noise level that the filter's residual allows: the risk cannot be negative, so
// σ² ≤ residual / (1 − 2 divergence) wherever the divergence is below ½ (+∞ elsewhere).
double NoiseBound(const RiskEstimate& estimate);

} // namespace calmora
