// Box average of real-valued width along one axis: the mean of the cell-wise constant signal over
// [k − w/2, k + w/2], i.e. two partial end weights and whole samples between them, kept as a
// running sum so the cost per sample does not depend on the width. Indices past the ends of a line
// are limited to the line (edge replication).
#include <algorithm>
#include <cmath>
#include <memory>

#include "calmora/Blur.h"
#include "calmora/BlurLines.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace calmora {

namespace {

using blur::LaneGroup;

struct BoxKernel {
    int c;            // output offset
    int m;            // cells touched after the first: the window spans m + 1 samples
    float wl, wf, wr; // left end, whole-sample and right end weights, divided by w

    template <typename V, int NL>
    void Run(const LaneGroup& g, float* scratch) const
    {
        using L = Lane<V>;
        constexpr int kF = L::kFloats;
        const int n = g.samples;
        const ptrdiff_t ss = g.sampleStep, ls = g.laneStep;
        const V WL = L::Splat(wl), WF = L::Splat(wf), WR = L::Splat(wr);

        // The line is written in place, so the window reads a copy.
        constexpr int kGroupFloats = NL * kF;
        const bool prefetch = kGroupFloats >= 16 && ls == kF && ss > kGroupFloats;
        for (int i = 0; i < n; ++i) {
            if (prefetch && i + blur::kPrefetchRows < n)
                blur::PrefetchSample<kGroupFloats>(g.base + (i + blur::kPrefetchRows) * ss);
            for (int l = 0; l < NL; ++l)
                L::Store(scratch + (static_cast<ptrdiff_t>(i) * NL + l) * kF, L::Load(g.base + i * ss + l * ls));
        }
        auto at = [&](int i, int l) { return L::Load(scratch + (static_cast<ptrdiff_t>(i) * NL + l) * kF); };
        auto clamped = [&](int i, int l) { return at(std::clamp(i, 0, n - 1), l); };

        // Running sum of the whole samples k + c − m + 1 … k + c − 1.
        const bool middle = m >= 2;
        V sum[NL];
        for (int l = 0; l < NL; ++l) {
            sum[l] = L::Splat(0.0f);
            if (!middle)
                continue;
            const int lo = c - m + 1, hi = c - 1;
            const int below = std::max(0, std::min(hi, -1) - lo + 1);
            const int above = std::max(0, hi - std::max(lo, n) + 1);
            if (below > 0)
                sum[l] = L::Mul(at(0, l), L::Splat(static_cast<float>(below)));
            for (int i = std::max(lo, 0); i <= std::min(hi, n - 1); ++i)
                sum[l] = L::Add(sum[l], at(i, l));
            if (above > 0)
                sum[l] = L::Add(sum[l], L::Mul(at(n - 1, l), L::Splat(static_cast<float>(above))));
        }

        auto step = [&](int k, auto read) {
            float* out = g.base + k * ss;
            for (int l = 0; l < NL; ++l) {
                const V right = read(k + c, l);
                L::Store(out + l * ls,
                         L::Add(L::Add(L::Mul(WL, read(k + c - m, l)), L::Mul(WF, sum[l])), L::Mul(WR, right)));
                if (middle)
                    sum[l] = L::Sub(L::Add(sum[l], right), read(k + c - m + 1, l));
            }
        };
        // Only the samples whose window reaches past an end need limited indices.
        const int bodyBegin = std::clamp(m - c, 0, n);
        const int bodyEnd = std::clamp(n - c, bodyBegin, n);
        for (int k = 0; k < bodyBegin; ++k)
            step(k, clamped);
        for (int k = bodyBegin; k < bodyEnd; ++k)
            step(k, at);
        for (int k = bodyEnd; k < n; ++k)
            step(k, clamped);
    }
};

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

void BoxBlurLines(CImgF& image, char axis, float width, int firstLine, int lineCount)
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
    blur::RunLines(image, axis, firstLine, lineCount, kernel, scratch.get());
}

void BoxBlur(CImgF& image, char axis, float width)
{
    blur::CheckAxis(axis, "BoxBlur");
    BoxBlurLines(image, axis, width, 0, BlurLineCount(image, axis));
}

} // namespace calmora
