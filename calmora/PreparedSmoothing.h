// PreparedSmoothing: what a smoothing run derives from its parameters before it touches a pixel: the
// parameter check, the block border, the curve settings and the angle sequence (the smoothing's
// counterpart of PreparedSharpen). Each thread of a run prepares its own copy (pure functions of
// the parameters, so every thread gets the same one).
#pragma once

#include <vector>

#include "calmora/SmoothingParameters.h"

namespace calmora {

enum Interpolation { INTERP_NEAREST = 0, INTERP_LINEAR = 1, INTERP_RUNGE_KUTTA = 2 };

// Per-curve constants of the streamline integration.
struct CurveSettings {
    float s = 0;          // √(2 × amplitude); the curve's fsigma is n0 × s
    float gauss_prec = 0; // curve length L = fsigma × gauss_prec
    float dl = 0;
    int interpolation = INTERP_NEAREST; // any value other than 0 and 1 behaves as Runge-Kutta
    bool fast_approx = true;
    bool alt_amplitude = true;
};

struct PreparedSmoothing {
    int border = 0;
    CurveSettings curve;
};

// Throws Exception when the parameters cannot make a run: "dl>0, da>0, gauss_prec>0" unless
// dl > 0, da > 0 and gauss_prec ≥ 0; then a text naming the field for a real field that is not
// finite, a da below 1 (the angle loop would not advance) and a negative or overflowing amplitude.
PreparedSmoothing PrepareSmoothing(const SmoothingParameters& p);

// √(2 × amplitude) in double precision of the single-precision sum, rounded to single.
float AmplitudeScale(float amplitude);
// min(100, ⌊(s + s) × gauss_prec⌋); 0 when the product is not a number.
int BlockBorder(float amplitude, float gauss_prec);
// θ from r / 2 (r = 360 mod ⌊da⌋) while θ < 360, adding da in single precision. da > 0.
std::vector<float> AngleSequence(float da);

} // namespace calmora
