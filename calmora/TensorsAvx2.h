// The preparation's structure-tensor rows on 256-bit vectors (TensorsAvx2.cpp); only for a
// processor with AVX2. The same bits as StructureTensorRow on the baseline.
#pragma once

namespace calmora {

// Row g (width × 4 floats) from a row of B and the rows above and below it (width × channels
// floats each); g shares no storage with them.
void StructureTensorRowAvx2(const float* up, const float* row, const float* down, float* g, int width, int channels);

} // namespace calmora
