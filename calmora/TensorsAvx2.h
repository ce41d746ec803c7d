// The preparation's structure-tensor rows on 256-bit vectors (TensorsAvx2.cpp); only for a
// processor with AVX2. The same bits as StructureTensorRows on the baseline.
#pragma once

#include "common/CImgF.h"

namespace calmora {

void StructureTensorRowsAvx2(const CImgF& B, CImgF& G, int firstRow, int rowCount);

} // namespace calmora
