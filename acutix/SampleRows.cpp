/*
 * Scales or limits a row of floats in place, four at a time with unaligned loads, then finishes
 * the tail singly.
 */
#include "acutix/SampleRows.h"

#include <emmintrin.h>

#include <algorithm>

namespace acutix {

void ScaleRow(float* values, int n, float factor)
{
    const __m128 f = _mm_set1_ps(factor);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(values + i, _mm_mul_ps(_mm_loadu_ps(values + i), f));
    for (; i < n; ++i)
        values[i] *= factor;
}

void ClampRow(float* values, int n)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    int i = 0;
    // Operand order matters: _mm_max_ps returns its second operand when either is NaN, which is
    // what gives 0 here.
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(values + i, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(values + i), zero), one));
    for (; i < n; ++i)
        values[i] = std::min(std::max(values[i], 0.0f), 1.0f);
}

} // namespace acutix
