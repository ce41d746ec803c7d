// The parameters of one run as the block step uses them: checked, limited, and with everything
// derived from them computed once before the pixel loops.
#pragma once

#include "acutix/RecursiveGaussianLine.h"
#include "acutix/SharpenParameters.h"
#include "common/SimdPath.h"

namespace acutix {

struct PreparedSharpen {
    SharpenParameters params; // every field within the dialog's limits
    float scale = 0;          // value_scale / 255: the source range to 0 … 1
    float unscale = 0;        // 1 / scale
    bool power = false;       // gamma is not exactly 1, so the blur runs in the gamma space
    float inverseGamma = 1;
    GaussianCoefficients gauss;
    int border = 0;                     // trunc(radius + 10)
    SimdPath simd = SimdPath::Baseline; // the vector width of the per-sample rows (same bits on each)
};

// Values from scripts arrive unchecked. A value that is not a finite number, or a value_scale that
// is not a usable positive factor, is refused with an Exception naming the field; everything else
// is limited to the dialog's range (as the dialog itself would do), so an enormous radius cannot
// make the border and the mirror extension unbounded.
PreparedSharpen PrepareSharpen(const SharpenParameters& p);

} // namespace acutix
