// The fitted rule: settings tuned at a few noise levels (knots), interpolated between them.
#include "calmora/SuggestedSettings.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace calmora {

namespace {

// Settings shared by all training images at one noise level. `strength` is the amplitude summed
// over the iterations: the smoothing of n iterations of amplitude a is close to one of n × a, so
// the total interpolates smoothly across a change of the iteration count.
struct Knot {
    float sigma;
    float strength;
    int iterations;
    float sharpness, anisotropy, alpha, geometry, dl, da;
};

// Fitted by tools/noise_study (see its README.md).
constexpr std::array<Knot, 5> kKnots{{
    {5, 12.2f, 1, 0.7f, 0.3f, 0.6f, 1.1f, 0.8f, 30},
    {10, 60.0f, 1, 0.7f, 0.3f, 0.6f, 1.1f, 0.8f, 30},
    {20, 295.0f, 2, 0.7f, 0.3f, 0.6f, 1.1f, 0.8f, 30},
    {30, 750.0f, 2, 0.7f, 0.3f, 0.6f, 1.1f, 0.8f, 30},
    {40, 1460.0f, 3, 0.7f, 0.3f, 0.6f, 1.1f, 0.8f, 30},
}};
// Outside the knots the strength follows the power law fitted over all of them.
constexpr float kStrengthExponent = 2.3f;
// Beyond this σ the strength grows no more: the run's cost grows with it, and such noise is far
// outside what the rule was fitted on.
constexpr float kLargestSigma = 60.0f;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

} // namespace

SmoothingParameters SuggestSettings(float sigma)
{
    SmoothingParameters p{};
    SetDefaults(p);
    if (!(sigma > 0)) {
        p.amplitude = 0;
        return p;
    }
    sigma = std::min(sigma, kLargestSigma);

    const Knot& first = kKnots.front();
    const Knot& last = kKnots.back();
    Knot k;
    if (sigma <= first.sigma) {
        k = first;
        k.strength = first.strength * std::pow(sigma / first.sigma, kStrengthExponent);
    } else if (sigma >= last.sigma) {
        k = last;
        k.strength = last.strength * std::pow(sigma / last.sigma, kStrengthExponent);
    } else {
        size_t i = 1;
        while (kKnots[i].sigma < sigma)
            ++i;
        const Knot& lo = kKnots[i - 1];
        const Knot& hi = kKnots[i];
        // In log σ, where the strength's power law is a straight line.
        const float t = std::log(sigma / lo.sigma) / std::log(hi.sigma / lo.sigma);
        k.sigma = sigma;
        k.strength = std::exp(Lerp(std::log(lo.strength), std::log(hi.strength), t));
        k.iterations = t < 0.5f ? lo.iterations : hi.iterations;
        k.sharpness = Lerp(lo.sharpness, hi.sharpness, t);
        k.anisotropy = Lerp(lo.anisotropy, hi.anisotropy, t);
        k.alpha = Lerp(lo.alpha, hi.alpha, t);
        k.geometry = Lerp(lo.geometry, hi.geometry, t);
        k.dl = Lerp(lo.dl, hi.dl, t);
        k.da = Lerp(lo.da, hi.da, t);
    }
    p.iterations = k.iterations;
    p.amplitude = k.strength / static_cast<float>(k.iterations);
    p.sharpness = k.sharpness;
    p.anisotropy = k.anisotropy;
    p.alpha = k.alpha;
    p.sigma = k.geometry;
    p.dl = k.dl;
    p.da = k.da;
    return p;
}

} // namespace calmora
