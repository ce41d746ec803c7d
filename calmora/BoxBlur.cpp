// Box average of real-valued width along one axis: the mean of the cell-wise constant signal over
// [k − w/2, k + w/2], i.e. two partial end weights and whole samples between them, kept as a
// running sum so the cost per sample does not depend on the width. Indices past the ends of a line
// are limited to the line (edge replication).
#include <algorithm>
#include <cmath>
#include <memory>

#include "calmora/Blur.h"
#include "calmora/BlurKernels.h"
#include "calmora/BlurLines.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace calmora {

namespace {

using blur::BoxKernel;

BoxKernel Weights(float w)
{
    const float h = w * 0.5f;
    const float f = 0.5f - h;
    BoxKernel k{};
    k.c = static_cast<int>(std::floor(h + 0.5f + 1e-5f));
    k.m = static_cast<int>(std::floor(std::floor(h + 0.5f) - std::floor(f) + 1e-5f));
    float tl = 0.0f, tr = w;
    if (k.m != 0) {
        tl = std::ceil(f + 1e-5f) - f;
        tr = (h + 0.5f) - std::floor(h + 0.5f);
    }
    const float full = std::round(w - tl - tr) == 0.0f ? 0.0f : 1.0f;
    k.wl = tl / w;
    k.wf = full / w;
    k.wr = tr / w;
    return k;
}

} // namespace

void BoxBlurLines(CImgF& image, char axis, float width, int firstLine, int lineCount, SimdPath simd)
{
    blur::CheckAxis(axis, "BoxBlur");
    if (!(width > 0.0f && width <= blur::kMaxBoxWidth))
        throw Exception(StringPrintf("BoxBlur: invalid width %g", static_cast<double>(width)));
    if (image.Empty())
        return;
    blur::CheckLineRange(image, axis, firstLine, lineCount);
    if (lineCount == 0)
        return;

    const BoxKernel kernel = Weights(width);
    // Every float of it is written before it is read.
    const auto scratch = std::make_unique_for_overwrite<float[]>(blur::ScratchFloats(image, axis, lineCount));
    if (axis == 'y' && simd == SimdPath::Avx2 && SimdPathRuns(simd))
        blur::BoxBlurColumnsAvx2(image, firstLine, lineCount, kernel, scratch.get());
    else
        blur::RunLines(image, axis, firstLine, lineCount, kernel, scratch.get());
}

void BoxBlur(CImgF& image, char axis, float width, SimdPath simd)
{
    blur::CheckAxis(axis, "BoxBlur");
    BoxBlurLines(image, axis, width, 0, BlurLineCount(image, axis), simd);
}

} // namespace calmora
