#pragma once

#include <algorithm>

namespace calmora {

// The structure tensor of pixel x of a row with K channels, added to t[0..2]: the forward and
// backward differences' products, channel after channel. The plain rows and the vector rows' end
// pixels both use it, so every pixel gets the same bits on either path.
inline void AddStructureTensorPixel(const float* up, const float* row, const float* down, float* t, int x, int Nx,
                                    int K)
{
    const int left = std::max(x - 1, 0) * K, here = x * K, right = std::min(x + 1, Nx - 1) * K;
    for (int k = 0; k < K; ++k) {
        const float v = row[here + k];
        const float ixf = row[right + k] - v, ixb = v - row[left + k];
        const float iyf = down[here + k] - v, iyb = v - up[here + k];
        t[0] += (ixf * ixf + ixb * ixb) * 0.5f;
        t[1] += (ixf * iyf + ixf * iyb + ixb * iyf + ixb * iyb) * 0.25f;
        t[2] += (iyf * iyf + iyb * iyb) * 0.5f;
    }
}

} // namespace calmora
