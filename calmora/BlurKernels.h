// The blur kernels written once on the lane layer (common/Lanes.h), for the units that run them:
// the baseline's (BoxBlur.cpp, RecursiveGaussian.cpp) and the 256-bit one (BlurLinesAvx2.cpp).
// The kernels sit in an unnamed namespace on purpose: each unit compiles its own copy for its own
// target, so no shared inline copy can carry wide instructions into the baseline. Only their plain
// parameter records and the wide unit's entry points are shared.
#pragma once

#include <algorithm>
#include <cstddef>

#include "calmora/BlurLines.h"
#include "common/CImgF.h"
#include "common/Lanes.h"

namespace calmora::blur {

// BoxBlur's window: its offsets and weights.
struct BoxWeights {
    int c;            // output offset
    int m;            // cells touched after the first: the window spans m + 1 samples
    float wl, wf, wr; // left end, whole-sample and right end weights, divided by w
};

// RecursiveGaussian's coefficients.
struct RecursiveCoefficients {
    float a0, a1, a2, a3, b1, b2, cp, cn;
};

// Column passes ('y') of lines [firstLine, firstLine + lineCount) on 256-bit vectors, with the
// baseline's bits; only for a processor with AVX2. scratch: ScratchFloats(image, 'y', lineCount).
void BoxBlurColumnsAvx2(CImgF& image, int firstLine, int lineCount, const BoxWeights& weights, float* scratch);
void RecursiveGaussianColumnsAvx2(CImgF& image, int firstLine, int lineCount, const RecursiveCoefficients& k,
                                  float* scratch);

namespace {

struct BoxKernel : BoxWeights {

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

struct RecursiveKernel : RecursiveCoefficients {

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

} // namespace

} // namespace calmora::blur
