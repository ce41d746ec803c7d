// The blurs' column passes on 256-bit vectors: eight adjacent floats of a row as one lane, so a
// group of 64 floats walks down the rows in eight lanes instead of sixteen. Every float gets the
// kernels' operations in their order (no fused multiply-add), so the bits are the baseline's.
// Along x the recursion runs along the row, and a 256-bit lane would hold two pixels of one line:
// the rows keep the baseline's path.
//
// Only the functions between the target pragmas use the wider instructions; everything included
// before them keeps the baseline's, so no shared inline copy can carry them into the baseline.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "calmora/BlurLines.h"
#include "common/CImgF.h"
#include "common/Lanes.h"

#pragma GCC push_options
#pragma GCC target("avx2")

// The kernels compiled here for this target (their unnamed namespace gives this unit its own copy).
#include "calmora/BlurKernels.h"

namespace {

// Eight floats in one 256-bit register.
struct Vec8 {
    __m256 v;
};

} // namespace

template <>
struct Lane<Vec8> {
    static constexpr int kFloats = 8;
    static Vec8 Load(const float* p) { return {_mm256_loadu_ps(p)}; }
    static void Store(float* p, Vec8 a) { _mm256_storeu_ps(p, a.v); }
    static Vec8 Splat(float v) { return {_mm256_set1_ps(v)}; }
    static Vec8 Add(Vec8 a, Vec8 b) { return {_mm256_add_ps(a.v, b.v)}; }
    static Vec8 Sub(Vec8 a, Vec8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
    static Vec8 Mul(Vec8 a, Vec8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
};

namespace calmora::blur {

namespace {

// RunLines along y with eight-float lanes; the floats left over take the narrower lanes.
template <typename Kernel>
void RunColumns(CImgF& image, int firstLine, int lineCount, const Kernel& kernel, float* scratch)
{
    const int channels = image.m_iChannels;
    const ptrdiff_t stride = image.m_iStride;
    const int samples = image.m_iHeight;
    float* const row0 = image.Row(0);
    int f = firstLine * channels;
    const int floatEnd = (firstLine + lineCount) * channels;
    for (; f + kColumnGroupFloats <= floatEnd; f += kColumnGroupFloats)
        kernel.template Run<Vec8, kColumnGroupFloats / 8>(LaneGroup{row0 + f, stride, 8, samples}, scratch);
    for (; f + 16 <= floatEnd; f += 16)
        kernel.template Run<Vec8, 2>(LaneGroup{row0 + f, stride, 8, samples}, scratch);
    for (; f + 8 <= floatEnd; f += 8)
        kernel.template Run<Vec8, 1>(LaneGroup{row0 + f, stride, 0, samples}, scratch);
    for (; f + 4 <= floatEnd; f += 4)
        kernel.template Run<Vec4, 1>(LaneGroup{row0 + f, stride, 0, samples}, scratch);
    for (; f < floatEnd; ++f)
        kernel.template Run<float, 1>(LaneGroup{row0 + f, stride, 0, samples}, scratch);
}

} // namespace

} // namespace calmora::blur

#pragma GCC pop_options

namespace calmora::blur {

void BoxBlurColumnsAvx2(CImgF& image, int firstLine, int lineCount, const BoxWeights& weights, float* scratch)
{
    BoxKernel kernel;
    static_cast<BoxWeights&>(kernel) = weights;
    RunColumns(image, firstLine, lineCount, kernel, scratch);
}

void RecursiveGaussianColumnsAvx2(CImgF& image, int firstLine, int lineCount, const RecursiveCoefficients& k,
                                  float* scratch)
{
    RecursiveKernel kernel;
    static_cast<RecursiveCoefficients&>(kernel) = k;
    RunColumns(image, firstLine, lineCount, kernel, scratch);
}

} // namespace calmora::blur
