// v^p by a polynomial approximation of 2^(p × log2 v) on the bits of the float, four samples at a
// time. It is not a library power function and it is not exact: at v = 1 it gives 0.9999252.
// Samples that are not positive give 0: the approximation is made for positive numbers only, and
// a blurred line may overshoot below 0 where the value range ends at 0 anyway.
#pragma once

#include <emmintrin.h>

namespace acutix {

__m128 GammaPower(__m128 v, __m128 p);
float GammaPower(float v, float p);

// Every one of the n floats from `values` on.
void GammaPowerRow(float* values, int n, float p);

} // namespace acutix
