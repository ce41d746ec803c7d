// The step-vector field and the streamline integration of one angle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "calmora/Streamline.h"
#include "support/TestImages.h"

namespace calmora::test {
namespace {

struct Field {
    CImgF I, W, S;
};

// A one-row field: every channel of pixel x is value(x); every pixel has the speed n and the step
// (wx, wy).
template <class Value>
Field RowField(int width, Value value, float n, float wx, float wy)
{
    Field f;
    f.I.Resize(width, 1, 4);
    f.W.Resize(width, 1, 4);
    f.S.Resize(width, 1, 4);
    f.S.Fill(0.0f);
    for (int x = 0; x < width; ++x) {
        for (int k = 0; k < 4; ++k)
            f.I.At(x, 0, k) = value(x);
        float* w = f.W.Pixel(x, 0);
        w[0] = n;
        w[1] = wx;
        w[2] = wy;
        w[3] = 0.0f;
    }
    return f;
}

uint32_t Next(uint32_t& seed) { return testsupport::NextRandom(seed) >> 8; }
float Uniform(uint32_t& seed, float lo, float hi)
{
    return lo + (hi - lo) * static_cast<float>(Next(seed)) / 16777216.0f;
}

// Random image and step vectors of length about dl, with exact zeros, negative zeros, a few
// flipped neighbours and huge n values mixed in.
Field RandomField(int width, int height, float dl, uint32_t seed)
{
    Field f;
    f.I.Resize(width, height, 4);
    f.W.Resize(width, height, 4);
    f.S.Resize(width, height, 4);
    f.S.Fill(0.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c)
                f.I.At(x, y, c) = std::floor(Uniform(seed, 0.0f, 256.0f));
            const float angle = Uniform(seed, 0.0f, 6.2831853f);
            float* w = f.W.Pixel(x, y);
            w[0] = Uniform(seed, 0.05f, 2.0f);
            w[1] = dl * std::cos(angle);
            w[2] = dl * std::sin(angle);
            w[3] = 0.0f;
            const uint32_t r = Next(seed) % 16;
            if (r == 0)
                w[1] = 0.0f;
            if (r == 1)
                w[2] = -0.0f;
        }
    }
    return f;
}

CurveSettings Curves(int interpolation, bool fast, bool alt, float s = 10.954451f, float gaussPrec = 2.0f,
                     float dl = 0.8f)
{
    CurveSettings c;
    c.s = s;
    c.gauss_prec = gaussPrec;
    c.dl = dl;
    c.interpolation = interpolation;
    c.fast_approx = fast;
    c.alt_amplitude = alt;
    return c;
}

void Integrate(Field& f, const CImg* mask, const CurveSettings& curve, StreamlinePath path, uint64_t* steps = nullptr,
               SimdPath simd = SimdPath::Baseline)
{
    SoloTeam team;
    team.ResetRows(f.I.m_iHeight);
    do_blur_anisotropic_with_vectors_angle(team, f.I, f.W, mask, f.S, curve, path, steps, nullptr, simd);
}

bool SameBits(const CImgF& a, const CImgF& b)
{
    for (int y = 0; y < a.m_iHeight; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), sizeof(float) * a.m_iWidth * a.m_iChannels) != 0)
            return false;
    return true;
}

// The vector width this machine runs, besides the baseline.
std::vector<SimdPath> PathsThatRun()
{
    std::vector<SimdPath> paths;
    for (SimdPath p : {SimdPath::Baseline, SimdPath::Avx2, SimdPath::Avx512})
        if (SimdPathRuns(p))
            paths.push_back(p);
    return paths;
}

// Every vector width must give the reference's bits in every mode, with and without a mask, for
// rows narrower than a vector of curves and rows that leave some lanes idle at their end.
TEST(SmoothingStreamline, VectorPathsMatchTheReferenceBitForBit)
{
    struct Shape {
        int width, height;
    } const shapes[] = {{37, 23}, {1, 6}, {5, 9}, {8, 4}, {17, 11}, {101, 3}};
    for (const Shape& shape : shapes) {
        // A dense mask, and a sparse one that leaves a lone unselected pixel anywhere in a group of
        // eight.
        CImg mask, sparse;
        mask.Allocate(shape.width, shape.height, 1, 1);
        sparse.Allocate(shape.width, shape.height, 1, 1);
        for (int y = 0; y < shape.height; ++y)
            for (int x = 0; x < shape.width; ++x) {
                mask.Row(y)[x] = (x * 7 + y * 3) % 5 != 0;
                sparse.Row(y)[x] = (x + y * 2) % 11 != 0;
            }
        for (int interpolation : {0, 1, 2}) {
            for (bool fast : {true, false}) {
                for (bool alt : {true, false}) {
                    for (const CImg* m : {static_cast<const CImg*>(nullptr), static_cast<const CImg*>(&mask),
                                          static_cast<const CImg*>(&sparse)}) {
                        const CurveSettings curve = Curves(interpolation, fast, alt);
                        Field reference = RandomField(shape.width, shape.height, 0.8f, 7);
                        uint64_t referenceSteps = 0;
                        Integrate(reference, m, curve, StreamlinePath::Reference, &referenceSteps);
                        EXPECT_GT(referenceSteps, static_cast<uint64_t>(shape.width * shape.height) / 2);
                        for (SimdPath simd : PathsThatRun()) {
                            SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << " interpolation "
                                                            << interpolation << " fast " << fast << " alt " << alt
                                                            << " mask " << (m != nullptr) << " " << SimdPathName(simd));
                            Field vector = RandomField(shape.width, shape.height, 0.8f, 7);
                            uint64_t vectorSteps = 0;
                            Integrate(vector, m, curve, StreamlinePath::Vector, &vectorSteps, simd);
                            EXPECT_TRUE(SameBits(reference.S, vector.S));
                            EXPECT_EQ(referenceSteps, vectorSteps);
                        }
                    }
                }
            }
        }
    }
}

// Flat diffusion tensors (2, 0, 0) give horizontal steps of length just under dl.
TEST(SmoothingStreamline, ComputeWOfFlatTensors)
{
    CImgF T, W;
    T.Resize(3, 2, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            float* t = T.Pixel(x, y);
            t[0] = 2.0f;
            t[1] = t[2] = t[3] = 0.0f;
        }
    W.Resize(3, 2, 4);
    SoloTeam team;
    team.ResetRows(2);
    ComputeW(team, T, W, 0.0f, 0.8f);
    EXPECT_EQ(team.Progress(), 2u);
    const float n = 2.0f + 1e-5f;
    EXPECT_FLOAT_EQ(W.At(1, 1, 0), n);
    EXPECT_FLOAT_EQ(W.At(1, 1, 1), 0.8f / n * 2.0f);
    EXPECT_EQ(W.At(1, 1, 2), 0.0f);

    // θ = 90: T·(cos, sin) is nearly 0 (cos of the rounded π/2 is −4.4·10⁻⁸), so n is about the
    // bare 10⁻⁵ and the step, (dl / n)·u, stays below dl.
    team.ResetRows(2);
    ComputeW(team, T, W, 90.0f, 0.8f);
    EXPECT_NEAR(W.At(0, 0, 0), 1e-5f, 1e-7f);
    EXPECT_LT(std::fabs(W.At(0, 0, 1)), 0.8f);
    EXPECT_EQ(W.At(0, 0, 2), 0.0f);
}

// A W row on every vector width against the formula written plainly, bit for bit: rows wide
// enough for several vectors and a tail, starting on either half of a 32-byte line, tensors of
// every sign, zero tensors (n is the bare 10⁻⁵), large ones, NaN and infinite ones, several
// angles; and a W whose stride is no multiple of four, which takes the plain loop for the whole row.
TEST(SmoothingStreamline, ComputeWRowEqualsThePlainFormulaOnEveryPath)
{
    const int width = 23, height = 3;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    CImgF T;
    T.Resize(width, height, 4);
    uint32_t seed = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* t = T.Pixel(x, y);
            for (int k = 0; k < 3; ++k)
                t[k] = Uniform(seed, -1.0f, 2.0f) * (x % 5 == 4 ? 1e4f : 3.0f);
            t[3] = 0.0f;
            if (x % 7 == 3)
                t[0] = t[1] = t[2] = 0.0f;
        }
    T.At(5, 1, 0) = nan;
    T.At(9, 2, 1) = inf;
    T.At(12, 0, 2) = -inf;
    T.At(17, 1, 1) = 3e38f; // u² overflows
    std::vector<float> oddStorage(static_cast<size_t>(height) * (4 * width + 2));
    for (SimdPath simd : PathsThatRun()) {
        for (const bool oddStride : {false, true}) {
            for (const float theta : {0.0f, 33.7f, 90.0f, 217.5f}) {
                SCOPED_TRACE(testing::Message()
                             << SimdPathName(simd) << " theta " << theta << (oddStride ? ", odd stride" : ""));
                const WAngle a = MakeWAngle(theta, 0.8f);
                CImgF W;
                if (oddStride)
                    W.Wrap(oddStorage.data(), width, height, 4, 4 * width + 2);
                else
                    W.Resize(width, height, 4);
                for (int y = 0; y < height; ++y)
                    ComputeWRow(T, W, y, a, simd);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const float* t = T.Pixel(x, y);
                        const float u = t[0] * a.vx + t[1] * a.vy;
                        const float v = t[1] * a.vx + t[2] * a.vy;
                        const float n = static_cast<float>(std::sqrt(static_cast<double>(u * u + v * v))) + 1e-5f;
                        const float q = a.dl / n;
                        const float expected[4] = {n, q * u, q * v, 0.0f};
                        ASSERT_EQ(std::memcmp(W.Pixel(x, y), expected, sizeof expected), 0)
                            << "pixel " << x << ", " << y << ": " << W.At(x, y, 0) << " " << W.At(x, y, 1) << " "
                            << W.At(x, y, 2) << " vs " << n << " " << q * u << " " << q * v;
                    }
            }
        }
    }
}

// Single-pixel fields whose integration is known by hand.
TEST(SmoothingStreamline, CurvesByHand)
{
    struct Case {
        const char* name;
        float wx, wy, n;
        float s;
        int interpolation;
        bool fast;
        float expected; // value added to S at the probed pixel
        int probeX;
    };
    // Field 4 × 1 with values 0, 10, 20, 30 and the same step everywhere.
    const Case cases[] = {
        // L = n·s·gauss_prec = 0: the pixel adds itself.
        {"no length", 0.8f, 0.0f, 1.0f, 0.0f, 0, true, 10.0f, 1},
        // From x = 0 pointing to negative x: one sample (its own value), then outside.
        {"first column pointing out", -0.8f, 0.0f, 1.0f, 10.0f, 0, true, 0.0f, 0},
        // dl 0.8 along +x from x = 1, L = 1 · 1 · 2 = 2 with ℓ += 0.8: samples at 1, 1.8, 2.6 →
        // nearest pixels 1, 2, 3: (10 + 20 + 30) / 3.
        {"nearest mean", 0.8f, 0.0f, 1.0f, 1.0f, 0, true, 20.0f, 1},
        // The same positions read bilinearly: 10, 18, 26.
        {"linear mean", 0.8f, 0.0f, 1.0f, 1.0f, 1, true, 18.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (StreamlinePath path : {StreamlinePath::Reference, StreamlinePath::Vector}) {
            Field f = RowField(
                4, [](int x) { return 10.0f * x; }, c.n, c.wx, c.wy);
            Integrate(f, nullptr, Curves(c.interpolation, c.fast, false, c.s, 2.0f, 0.8f), path);
            EXPECT_FLOAT_EQ(f.S.At(c.probeX, 0, 0), c.expected);
        }
    }
}

// Halfway between two pixels the even one is taken.
TEST(SmoothingStreamline, NearestRoundsHalfToEven)
{
    for (StreamlinePath path : {StreamlinePath::Reference, StreamlinePath::Vector}) {
        Field f = RowField(
            5, [](int x) { return x == 2 ? 100.0f : 0.0f; }, 1.0f, 0.5f, 0.0f);
        // From x = 1: positions 1, 1.5 (→ 2), 2 (→ 2), 2.5 (→ 2) with L = 2, dl 0.5.
        Integrate(f, nullptr, Curves(0, true, false, 1.0f, 2.0f, 0.5f), path);
        EXPECT_FLOAT_EQ(f.S.At(1, 0, 0), 75.0f);
        // From x = 3: 3, 3.5 (→ 4), 4, 4.5 (outside): no sample of pixel 2.
        EXPECT_FLOAT_EQ(f.S.At(3, 0, 0), 0.0f);
    }
}

// Broken fields (NaN or infinite vectors and speeds) end curves safely, whatever the path, and
// every vector width ends them as the reference does.
TEST(SmoothingStreamline, NotANumberEndsCurvesSafely)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto broken = [&] {
        Field f = RandomField(9, 7, 0.8f, 3);
        f.W.At(4, 3, 1) = nan;
        f.W.At(5, 3, 0) = nan;
        f.W.At(3, 3, 2) = inf;
        f.W.At(4, 4, 0) = 0.0f;
        f.W.At(6, 2, 2) = -inf;
        return f;
    };
    for (int interpolation : {0, 1, 2}) {
        for (bool fast : {true, false}) {
            SCOPED_TRACE(testing::Message() << "interpolation " << interpolation << " fast " << fast);
            Field reference = broken();
            Integrate(reference, nullptr, Curves(interpolation, fast, true), StreamlinePath::Reference);
            // The pixel with a NaN speed has no curve and adds itself.
            EXPECT_EQ(reference.S.At(5, 3, 0), reference.I.At(5, 3, 0));
            for (SimdPath simd : PathsThatRun()) {
                SCOPED_TRACE(SimdPathName(simd));
                Field f = broken();
                Integrate(f, nullptr, Curves(interpolation, fast, true), StreamlinePath::Vector, nullptr, simd);
                EXPECT_TRUE(SameBits(reference.S, f.S));
            }
        }
    }
}

// A team whose abort flag is found set from its second look on: a row starts, then its curves
// must see the flag.
class AbortsInsideTheFirstRow final : public Team {
public:
    int Thread() const override { return 0; }
    bool Aborted() const override { return ++m_iLooks > 1; }
    void AddProgress(uint32_t) override {}

private:
    void Barrier() override {}
    RowDispenser& Dispenser() override { return m_Rows; }

    mutable int m_iLooks = 0;
    RowDispenser m_Rows;
};

// A tiny step makes curves of billions of steps; a set abort flag stops them quickly, before a row
// and inside one, on every path.
TEST(SmoothingStreamline, AbortStopsLongCurves)
{
    const CurveSettings endless = Curves(0, true, true, 1e4f, 3.0f, 1e-7f);
    for (StreamlinePath path : {StreamlinePath::Reference, StreamlinePath::Vector}) {
        for (SimdPath simd : PathsThatRun()) {
            SCOPED_TRACE(testing::Message()
                         << (path == StreamlinePath::Vector ? "vector " : "reference ") << SimdPathName(simd));
            Field f = RandomField(8, 8, 1e-7f, 5);
            SoloTeam team;
            team.SetAbort(true);
            team.ResetRows(8);
            uint64_t steps = 0;
            do_blur_anisotropic_with_vectors_angle(team, f.I, f.W, nullptr, f.S, endless, path, &steps, nullptr, simd);
            EXPECT_EQ(steps, 0u);
            EXPECT_EQ(team.Progress(), 0u);

            AbortsInsideTheFirstRow late;
            late.ResetRows(8);
            steps = 0;
            do_blur_anisotropic_with_vectors_angle(late, f.I, f.W, nullptr, f.S, endless, path, &steps, nullptr, simd);
            EXPECT_GT(steps, 0u);
            EXPECT_LT(steps, 100000000u); // a few checks' worth, not the curves' billions
        }
    }
}

// S / N for selected pixels; S is left zero for the next block.
TEST(SmoothingStreamline, NormalizeSumAveragesSelectedPixels)
{
    CImgF S, I;
    S.Resize(3, 1, 4);
    I.Resize(2, 1, 4);
    for (int k = 0; k < 4; ++k) {
        S.At(0, 0, k) = 12.0f;
        S.At(1, 0, k) = 24.0f;
        I.At(0, 0, k) = I.At(1, 0, k) = 5.0f;
    }
    CImg mask;
    mask.Allocate(2, 1, 1, 1);
    mask.Row(0)[0] = 1;
    mask.Row(0)[1] = 0;
    SoloTeam team;
    team.ResetRows(1);
    NormalizeSum(team, S, I, &mask, 12);
    EXPECT_EQ(I.At(0, 0, 0), 1.0f);
    EXPECT_EQ(I.At(1, 0, 0), 5.0f);
    EXPECT_EQ(S.At(0, 0, 0), 0.0f);
    EXPECT_EQ(S.At(1, 0, 0), 0.0f);
}

} // namespace
} // namespace calmora::test
