// The per-sample steps of the block step that need no parameters but a factor: scaling a row and
// limiting it to 0 … 1.
#pragma once

#include <cstdint>

namespace acutix {

// Every one of the n floats from `values` on, times `factor`.
void ScaleRow(float* values, int n, float factor);
// Every one of the n floats limited to 0 … 1: min(max(v, 0), 1) as the vector instructions take
// it, so a NaN becomes 0; a tail of fewer than four floats is limited one by one, where a NaN
// stays NaN.
void ClampRow(float* values, int n);

// The same on 256-bit vectors, the same bits (PixelRowsAvx2.cpp); only for a processor with AVX2.
void ScaleRowAvx2(float* values, int n, float factor);
void ClampRowAvx2(float* values, int n);

// 8-bit samples and floats of the same layout converted and scaled in one go on 256-bit vectors,
// with the bits of the conversions of CImgF::CopyFrom and CImgF::CopyTo before and after ScaleRow:
// samples times `factor` into floats, and floats times `factor`, rounded half up and limited to
// 0 … 255 (NaN giving 0), into samples.
void ScaledFromBytesAvx2(const uint8_t* samples, float* values, int n, float factor);
void ScaledToBytesAvx2(const float* values, uint8_t* samples, int n, float factor);

} // namespace acutix
