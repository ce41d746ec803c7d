#include "acutix/PreparedSharpen.h"

#include <algorithm>
#include <cmath>

#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace acutix {

namespace {

void Limit(float& value, float low, float high, const char* name)
{
    if (!std::isfinite(value))
        throw Exception(StringPrintf("SharpenParameters: %s is not a finite number", name));
    const float limited = std::clamp(value, low, high);
    if (limited != value) {
        Log("Sharpen: %s %g limited to %g\n", name, value, limited);
        value = limited;
    }
}

} // namespace

PreparedSharpen PrepareSharpen(const SharpenParameters& p)
{
    PreparedSharpen prepared;
    SharpenParameters& q = prepared.params;
    q = p;
    Limit(q.radius, 0.25f, 500.0f, "radius");
    Limit(q.amount_plus, 0.0f, 10.0f, "amount_plus");
    Limit(q.amount_minus, 0.0f, 10.0f, "amount_minus");
    Limit(q.threshold, 0.0f, 1.0f, "threshold");
    Limit(q.gamma, 0.1f, 5.0f, "gamma");
    Limit(q.highlight, 0.0f, 1.0f, "highlight");
    Limit(q.light, 0.0f, 1.0f, "light");
    Limit(q.midtone, 0.0f, 1.0f, "midtone");
    Limit(q.shadow, 0.0f, 1.0f, "shadow");

    prepared.scale = q.value_scale * 0.003921569f;
    prepared.unscale = 1.0f / prepared.scale;
    if (!std::isfinite(q.value_scale) || !(prepared.scale > 0.0f) || !std::isfinite(prepared.unscale) ||
        !std::isfinite(prepared.scale * 65535.0f))
        throw Exception(StringPrintf("SharpenParameters: value_scale %g is not a usable positive factor", q.value_scale));

    prepared.power = q.gamma != 1.0f;
    prepared.inverseGamma = 1.0f / q.gamma;
    prepared.gauss = MakeGaussianCoefficients(q.radius);
    prepared.border = static_cast<int>(q.radius + 10.0f);
    return prepared;
}

} // namespace acutix
