// Loads and stores of up to four floats as one vector. Missing lanes load as 0; they are computed
// along and dropped, which keeps every present lane's arithmetic the same as in a full vector.
#pragma once

#include <emmintrin.h>

#include <algorithm>

namespace acutix {

inline __m128 LoadLanes(const float* p, int lanes)
{
    if (lanes >= 4)
        return _mm_loadu_ps(p);
    alignas(16) float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::copy(p, p + lanes, v);
    return _mm_load_ps(v);
}

inline void StoreLanes(float* p, __m128 value, int lanes)
{
    if (lanes >= 4) {
        _mm_storeu_ps(p, value);
        return;
    }
    alignas(16) float v[4];
    _mm_store_ps(v, value);
    std::copy(v, v + lanes, p);
}

} // namespace acutix
