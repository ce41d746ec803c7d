/*
 * Checks smoothing parameters and derives the values a run works with. PrepareSmoothing validates
 * first and computes afterwards, using AmplitudeScale both directly for the curve and, through
 * BlockBorder, for the border. AngleSequence is a separate step that PrepareSmoothing does not
 * call, though it relies on the same lower limit for da. The results depend on the arguments
 * alone.
 */
#include "calmora/PreparedSmoothing.h"

#include <cmath>

#include "common/Exception.h"
#include "common/Helpers.h"

namespace calmora {

namespace {

void RequireFinite(float value, const char* field)
{
    if (!std::isfinite(value))
        throw Exception(StringPrintf("Invalid smoothing parameter: %s is not a finite number", field));
}

} // namespace

// The sum is formed in float, so an amplitude above half the largest float gives infinity;
// PrepareSmoothing tests for that.
float AmplitudeScale(float amplitude)
{
    return static_cast<float>(std::sqrt(static_cast<double>(amplitude + amplitude)));
}

// Amplitude 60 with gauss_prec 2 gives s of about 10.95 and a product of about 43.8, hence a
// border of 43. The cap is applied before the conversion, so a huge product never reaches int.
int BlockBorder(float amplitude, float gauss_prec)
{
    const float s = AmplitudeScale(amplitude);
    const float width = (s + s) * gauss_prec;
    if (width >= 100.0f)
        return 100;
    // Truncation toward zero; written so that NaN gives 0.
    return width > 0.0f ? static_cast<int>(width) : 0;
}

// Half the remainder goes before the first angle, which centres the sequence: da 50 leaves 10 and
// yields 5, 55, … 355. A da above 360 keeps the remainder at 360 and yields the single angle 180.
std::vector<float> AngleSequence(float da)
{
    std::vector<float> angles;
    if (!(da > 0.0f))
        return angles;
    // 360 mod ⌊da⌋, without converting a huge da to int.
    int remainder = 360;
    if (da <= 360.0f) {
        const int step = static_cast<int>(da);
        remainder = step > 0 ? 360 % step : 0;
    }
    for (float theta = static_cast<float>(remainder) / 2.0f; theta < 360.0f; theta += da) {
        angles.push_back(theta);
        if (theta + da == theta)
            break; // cannot advance (da below 1 is refused before a run, but stay safe)
    }
    return angles;
}

PreparedSmoothing PrepareSmoothing(const SmoothingParameters& p)
{
    // The negated test also catches NaN in these three fields, which therefore get this text;
    // infinity passes here and is named by the checks below.
    if (!(p.dl > 0.0f && p.da > 0.0f && p.gauss_prec >= 0.0f))
        throw Exception("dl>0, da>0, gauss_prec>0");

    RequireFinite(p.value_scale, "value_scale");
    RequireFinite(p.initial_gaussian, "initial_gaussian");
    RequireFinite(p.amplitude, "amplitude");
    RequireFinite(p.sharpness, "sharpness");
    RequireFinite(p.anisotropy, "anisotropy");
    RequireFinite(p.alpha, "alpha");
    RequireFinite(p.sigma, "sigma");
    RequireFinite(p.gfact, "gfact");
    RequireFinite(p.dl, "dl");
    RequireFinite(p.da, "da");
    RequireFinite(p.gauss_prec, "gauss_prec");
    // Below 1 the first angle's remainder truncates to 0 and θ += da may stop advancing.
    if (p.da < 1.0f)
        throw Exception(StringPrintf("Invalid smoothing parameter: da is %g, it must be at least 1", p.da));
    if (p.amplitude < 0.0f)
        throw Exception(
            StringPrintf("Invalid smoothing parameter: amplitude is %g, it must not be negative", p.amplitude));

    PreparedSmoothing prepared;
    prepared.curve.s = AmplitudeScale(p.amplitude);
    if (!std::isfinite(prepared.curve.s))
        throw Exception(StringPrintf("Invalid smoothing parameter: amplitude %g is too large", p.amplitude));
    prepared.border = BlockBorder(p.amplitude, p.gauss_prec);
    prepared.curve.gauss_prec = p.gauss_prec;
    prepared.curve.dl = p.dl;
    prepared.curve.interpolation = p.interpolation == INTERP_NEAREST || p.interpolation == INTERP_LINEAR
                                       ? p.interpolation
                                       : INTERP_RUNGE_KUTTA;
    prepared.curve.fast_approx = p.fast_approx != 0;
    prepared.curve.alt_amplitude = p.alt_amplitude != 0;
    return prepared;
}

} // namespace calmora
