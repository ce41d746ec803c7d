// The step-vector field W of one angle: from the diffusion tensors T, for direction θ, the step
// (n, wx, wy, 0) of every pixel.
#include <emmintrin.h>

#include <cmath>
#include <numbers>

#include "calmora/StepFieldAvx2.h"
#include "calmora/Streamline.h"

namespace calmora {

WAngle MakeWAngle(float theta, float dl)
{
    WAngle a;
    const float thetaR = static_cast<float>(static_cast<double>(theta) * std::numbers::pi / 180.0);
    a.vx = static_cast<float>(std::cos(static_cast<double>(thetaR)));
    a.vy = static_cast<float>(std::sin(static_cast<double>(thetaR)));
    a.dl = dl;
    return a;
}

void ComputeWRow(const CImgF& T, CImgF& W, int y, const WAngle& a, SimdPath simd)
{
    if (simd == SimdPath::Avx2 && SimdPathRuns(simd)) {
        ComputeWRowAvx2(T, W, y, a);
        return;
    }
    const int Nx = T.m_iWidth;
    const float vx = a.vx, vy = a.vy, dl = a.dl;
    const float* t = T.Row(y);
    float* w = W.Row(y);
    int x = 0;
    // W is far larger than the caches and read again only by the integration: streaming stores
    // spare reading every line before it is written (with all threads, this pass is bound by
    // memory traffic). Whoever calls this fences before the next barrier.
    if (W.m_iStride % 4 == 0) {
        const __m128 VX = _mm_set1_ps(vx), VY = _mm_set1_ps(vy), DL = _mm_set1_ps(dl), tiny = _mm_set1_ps(1e-5f);
        // Four pixels at a time, their tensors turned into lanes. The same operations as below:
        // a square root in single precision rounds as the double one rounded to single.
        for (; x + 4 <= Nx; x += 4, t += 16, w += 16) {
            __m128 t11 = _mm_load_ps(t), t12 = _mm_load_ps(t + 4), t22 = _mm_load_ps(t + 8), t00 = _mm_load_ps(t + 12);
            _MM_TRANSPOSE4_PS(t11, t12, t22, t00);
            const __m128 u = _mm_add_ps(_mm_mul_ps(t11, VX), _mm_mul_ps(t12, VY));
            const __m128 v = _mm_add_ps(_mm_mul_ps(t12, VX), _mm_mul_ps(t22, VY));
            __m128 n = _mm_add_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(u, u), _mm_mul_ps(v, v))), tiny);
            const __m128 q = _mm_div_ps(DL, n);
            __m128 wx = _mm_mul_ps(q, u), wy = _mm_mul_ps(q, v), zero = _mm_setzero_ps();
            _MM_TRANSPOSE4_PS(n, wx, wy, zero);
            _mm_stream_ps(w, n);
            _mm_stream_ps(w + 4, wx);
            _mm_stream_ps(w + 8, wy);
            _mm_stream_ps(w + 12, zero);
        }
    }
    for (; x < Nx; ++x, t += 4, w += 4) {
        const float u = t[0] * vx + t[1] * vy;
        const float v = t[1] * vx + t[2] * vy;
        const float n = static_cast<float>(std::sqrt(static_cast<double>(u * u + v * v))) + 1e-5f;
        const float q = dl / n;
        w[0] = n;
        w[1] = q * u;
        w[2] = q * v;
        w[3] = 0.0f;
    }
}

void ComputeW(Team& team, const CImgF& T, CImgF& W, float theta, float dl, SimdPath simd)
{
    const WAngle a = MakeWAngle(theta, dl);
    ForEachRow(team, [&](int y) {
        ComputeWRow(T, W, y, a, simd);
        return true;
    });
    _mm_sfence(); // the streamed values are seen by every thread after the next barrier
}

} // namespace calmora
