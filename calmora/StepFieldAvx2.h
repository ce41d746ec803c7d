// The step-vector field's rows on 256-bit vectors (StepFieldAvx2.cpp); only for a processor with
// AVX2. The same bits as ComputeWRow on the baseline.
#pragma once

#include "calmora/Streamline.h"

namespace calmora {

void ComputeWRowAvx2(const CImgF& T, CImgF& W, int y, const WAngle& angle);

} // namespace calmora
