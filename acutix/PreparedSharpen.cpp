/*
 * Turns raw sharpen parameters into the limited set and derived factors that the pixel passes run
 * on. A copy of the input is first held to the limits in the parameter table, and the scale pair,
 * inverse gamma, blur coefficients and border are then worked out from that copy. Unusable input
 * throws, so the caller never receives a half-prepared result.
 */
#include "acutix/PreparedSharpen.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace acutix {

namespace {

// Holds a field to its dialog limits; a value that is not a finite number is refused.
void Limit(SharpenParameters& q, const ParameterInfo<SharpenParameters>& row)
{
    float& value = q.*row.field.pFloat;
    if (!std::isfinite(value))
        throw Exception(StringPrintf("SharpenParameters: %s is not a finite number", row.name));
    // A side without a limit becomes infinite, so the clamp leaves it open.
    const float low = row.dialog.hasMinimum ? row.dialog.minimum : -std::numeric_limits<float>::infinity();
    const float high = row.dialog.hasMaximum ? row.dialog.maximum : std::numeric_limits<float>::infinity();
    const float limited = std::clamp(value, low, high);
    if (limited != value) {
        Log("Sharpen: %s %g limited to %g\n", row.name, value, limited);
        value = limited;
    }
}

} // namespace

PreparedSharpen PrepareSharpen(const SharpenParameters& p)
{
    PreparedSharpen prepared;
    SharpenParameters& q = prepared.params;
    q = p;
    for (const ParameterInfo<SharpenParameters>& row : kSharpenParameterTable)
        if (row.dialog.hasMinimum || row.dialog.hasMaximum)
            Limit(q, row);

    prepared.scale = q.value_scale * 0.003921569f;
    prepared.unscale = 1.0f / prepared.scale;
    // The negated comparison also catches NaN. A tiny positive scale can still have an infinite
    // reciprocal, hence the separate test of unscale.
    if (!std::isfinite(q.value_scale) || !(prepared.scale > 0.0f) || !std::isfinite(prepared.unscale) ||
        !std::isfinite(prepared.scale * 65535.0f))
        throw Exception(
            StringPrintf("SharpenParameters: value_scale %g is not a usable positive factor", q.value_scale));

    prepared.power = q.gamma != 1.0f;
    prepared.inverseGamma = 1.0f / q.gamma;
    // Has to follow the limiting loop: the mirror extension and the border both grow with the
    // radius.
    prepared.gauss = MakeGaussianCoefficients(q.radius);
    prepared.border = static_cast<int>(q.radius + 10.0f);
    return prepared;
}

} // namespace acutix
