// Recursive approximation of a Gaussian along one axis (Deriche's order-0 filter): a causal pass
// into a scratch line and an anti-causal pass that adds into the line. A fixed number of
// operations per sample whatever σ is.
#include <cmath>
#include <memory>

#include "calmora/Blur.h"
#include "calmora/BlurKernels.h"
#include "calmora/BlurLines.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace calmora {

namespace {

using blur::RecursiveKernel;

RecursiveKernel Coefficients(float sigma)
{
    const float alpha = 1.695f / std::max(sigma, 0.1f);
    const float e1 = static_cast<float>(std::exp(-static_cast<double>(alpha)));
    const float e2 = static_cast<float>(std::exp(-2.0 * static_cast<double>(alpha)));
    RecursiveKernel k{};
    k.b1 = -2.0f * e1;
    k.b2 = e2;
    const float norm = (1.0f - e1) * (1.0f - e1) / (2.0f * alpha * e1 + 1.0f - e2);
    k.a0 = norm;
    k.a1 = (alpha - 1.0f) * norm * e1;
    k.a2 = (alpha + 1.0f) * norm * e1;
    k.a3 = -norm * e2;
    k.cp = (k.a1 + k.a0) / (k.b1 + 1.0f + k.b2);
    k.cn = (k.a2 + k.a3) / (k.b1 + 1.0f + k.b2);
    return k;
}

} // namespace

void RecursiveGaussianLines(CImgF& image, char axis, float sigma, int firstLine, int lineCount, SimdPath simd)
{
    blur::CheckAxis(axis, "RecursiveGaussian");
    if (std::isnan(sigma))
        throw Exception("RecursiveGaussian: sigma is not a number");
    if (image.Empty() || static_cast<double>(sigma) < 0.1)
        return;
    blur::CheckLineRange(image, axis, firstLine, lineCount);
    if (lineCount == 0)
        return;

    const RecursiveKernel kernel = Coefficients(sigma);
    // For a very wide σ (beyond about 1500) single precision cannot hold the coefficients: the
    // gain 1 + b1 + b2 rounds to 0 or below and a constant line no longer comes out unchanged.
    const float gain = kernel.b1 + 1.0f + kernel.b2;
    if (!(gain > 0.0f) || !(std::abs(kernel.cp + kernel.cn - 1.0f) <= 0.01f))
        throw Exception(StringPrintf("RecursiveGaussian: sigma %g is too large", static_cast<double>(sigma)));

    // Every float of it is written before it is read.
    const auto scratch = std::make_unique_for_overwrite<float[]>(blur::ScratchFloats(image, axis, lineCount));
    if (axis == 'y' && simd == SimdPath::Avx2 && SimdPathRuns(simd))
        blur::RecursiveGaussianColumnsAvx2(image, firstLine, lineCount, kernel, scratch.get());
    else
        blur::RunLines(image, axis, firstLine, lineCount, kernel, scratch.get());
}

void RecursiveGaussian(CImgF& image, char axis, float sigma, SimdPath simd)
{
    blur::CheckAxis(axis, "RecursiveGaussian");
    RecursiveGaussianLines(image, axis, sigma, 0, BlurLineCount(image, axis), simd);
}

} // namespace calmora
