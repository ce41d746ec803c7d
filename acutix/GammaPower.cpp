/*
 * Applies the header's four-lane power to a single float or, in place, to a row.
 */
#include "acutix/GammaPower.h"

#include <algorithm>

namespace acutix {

float GammaPower(float v, float p) { return _mm_cvtss_f32(GammaPower(_mm_set1_ps(v), _mm_set1_ps(p))); }

void GammaPowerRow(float* values, int n, float p)
{
    const __m128 vp = _mm_set1_ps(p);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(values + i, GammaPower(_mm_loadu_ps(values + i), vp));
    // With n = 10 the loop stops at i = 8; the last two floats are padded with zeros, so nothing
    // past the row is read or written.
    if (i < n) {
        alignas(16) float tail[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::copy(values + i, values + n, tail);
        _mm_store_ps(tail, GammaPower(_mm_load_ps(tail), vp));
        std::copy(tail, tail + (n - i), values + i);
    }
}

} // namespace acutix
