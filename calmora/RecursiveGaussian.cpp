// Recursive approximation of a Gaussian along one axis (Deriche's order-0 filter): a causal pass
// into a scratch line and an anti-causal pass that adds into the line. A fixed number of
// operations per sample whatever σ is.
#include <cmath>
#include <memory>

#include "calmora/Blur.h"
#include "calmora/BlurLines.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace calmora {

namespace {

using blur::LaneGroup;

struct RecursiveKernel {
    float a0, a1, a2, a3, b1, b2, cp, cn;

    template <typename V, int NL>
    void Run(const LaneGroup& g, float* scratch) const
    {
        using L = Lane<V>;
        const V A0 = L::Splat(a0), A1 = L::Splat(a1), A2 = L::Splat(a2), A3 = L::Splat(a3);
        const V B1 = L::Splat(b1), B2 = L::Splat(b2), CP = L::Splat(cp), CN = L::Splat(cn);
        const int n = g.samples;
        const ptrdiff_t ss = g.sampleStep, ls = g.laneStep;
        constexpr int kF = L::kFloats;

        // Causal pass; x[0] replicated before the line.
        V xp[NL], yp[NL], yb[NL];
        for (int l = 0; l < NL; ++l) {
            xp[l] = L::Load(g.base + l * ls);
            yp[l] = yb[l] = L::Mul(CP, xp[l]);
        }
        constexpr int kGroupFloats = NL * kF;
        const bool prefetch = kGroupFloats >= 16 && ls == kF && ss > kGroupFloats;
        for (int m = 0; m < n; ++m) {
            const float* sample = g.base + m * ss;
            if (prefetch && m + blur::kPrefetchRows < n)
                blur::PrefetchSample<kGroupFloats>(sample + blur::kPrefetchRows * ss);
            float* y = scratch + static_cast<ptrdiff_t>(m) * NL * kF;
            for (int l = 0; l < NL; ++l) {
                const V xc = L::Load(sample + l * ls);
                const V yc = L::Sub(L::Sub(L::Add(L::Mul(A0, xc), L::Mul(A1, xp[l])), L::Mul(B1, yp[l])),
                                    L::Mul(B2, yb[l]));
                L::Store(y + l * kF, yc);
                xp[l] = xc;
                yb[l] = yp[l];
                yp[l] = yc;
            }
        }

        // Anti-causal pass; x[N−1] replicated after the line. Reads each sample before writing it.
        V xn[NL], xa[NL], yn[NL], ya[NL];
        for (int l = 0; l < NL; ++l) {
            xn[l] = xa[l] = L::Load(g.base + (n - 1) * ss + l * ls);
            yn[l] = ya[l] = L::Mul(CN, xn[l]);
        }
        for (int m = n - 1; m >= 0; --m) {
            float* sample = g.base + m * ss;
            if (prefetch && m >= blur::kPrefetchRows)
                blur::PrefetchSample<kGroupFloats>(sample - blur::kPrefetchRows * ss);
            const float* y = scratch + static_cast<ptrdiff_t>(m) * NL * kF;
            for (int l = 0; l < NL; ++l) {
                const V xc = L::Load(sample + l * ls);
                const V yc = L::Sub(L::Sub(L::Add(L::Mul(A2, xn[l]), L::Mul(A3, xa[l])), L::Mul(B1, yn[l])),
                                    L::Mul(B2, ya[l]));
                xa[l] = xn[l];
                xn[l] = xc;
                ya[l] = yn[l];
                yn[l] = yc;
                L::Store(sample + l * ls, L::Add(L::Load(y + l * kF), yc));
            }
        }
    }
};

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

void RecursiveGaussianLines(CImgF& image, char axis, float sigma, int firstLine, int lineCount)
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
    blur::RunLines(image, axis, firstLine, lineCount, kernel, scratch.get());
}

void RecursiveGaussian(CImgF& image, char axis, float sigma)
{
    blur::CheckAxis(axis, "RecursiveGaussian");
    RecursiveGaussianLines(image, axis, sigma, 0, BlurLineCount(image, axis));
}

} // namespace calmora
