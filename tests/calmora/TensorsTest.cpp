// Structure tensors, diffusion tensors and the preparation's stage images.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "calmora/Blur.h"
#include "calmora/Tensors.h"

namespace calmora::test {
namespace {

CImgF Image(int width, int height, int channels, const std::function<float(int, int, int)>& value)
{
    CImgF image;
    image.Resize(width, height, channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                image.At(x, y, c) = value(x, y, c);
    return image;
}

TensorSettings Settings(float alpha = 0.6f, float sigma = 1.1f, float geometry = 1.0f, int stage = STAGE_NORMAL,
                        float initial = 0.0f)
{
    TensorSettings s;
    s.initial_gaussian = initial;
    s.alpha = alpha;
    s.sigma = sigma;
    s.geometry = geometry;
    s.stage_display = stage;
    return s;
}

struct Prepared {
    CImgF I, G, T, B, padded;
};

// PrepareTensors, then DiffusionTensors, on one thread.
void Prepare(Prepared& p, const TensorSettings& settings, float sharpness = 0.7f, float anisotropy = 0.3f)
{
    SoloTeam team;
    PrepareTensors(team, p.I, p.G, TensorScratch{&p.B, &p.padded}, settings);
    if (settings.stage_display != STAGE_NORMAL)
        return;
    p.T.Resize(p.G.m_iWidth, p.G.m_iHeight, 4);
    team.ResetRows(p.G.m_iHeight);
    DiffusionTensors(team, p.G, p.T, sharpness, anisotropy);
    EXPECT_EQ(team.Progress(), static_cast<uint32_t>(p.G.m_iHeight));
}

CImgF StructureTensors(const CImgF& B)
{
    CImgF G;
    G.Resize(B.m_iWidth, B.m_iHeight, 4);
    SoloTeam team;
    team.ResetRows(B.m_iHeight);
    get_structure_tensorXY(team, B, G);
    return G;
}

TEST(SmoothingTensors, ConstantBlockGivesFlatDiffusion)
{
    Prepared p;
    p.I = Image(9, 7, 4, [](int, int, int c) { return 100.0f + c; });
    Prepare(p, Settings());
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(p.G.At(x, y, c), 0.0f);
            EXPECT_EQ(p.T.At(x, y, 0), 2.0f);
            EXPECT_EQ(p.T.At(x, y, 1), 0.0f);
            EXPECT_EQ(p.T.At(x, y, 2), 0.0f);
            EXPECT_EQ(p.T.At(x, y, 3), 0.0f);
        }
}

// Values change along x only: no y-gradient, and at the edge smoothing runs along the contour (y)
// with n1 and across it (x) with the smaller n2.
TEST(SmoothingTensors, VerticalStepEdge)
{
    Prepared p;
    p.I = Image(12, 6, 4, [](int x, int, int) { return x < 6 ? 20.0f : 220.0f; });
    Prepare(p, Settings());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            EXPECT_EQ(p.G.At(x, y, 1), 0.0f);
            EXPECT_EQ(p.G.At(x, y, 2), 0.0f);
        }
    const float along = p.T.At(6, 3, 2), across = p.T.At(6, 3, 0);
    EXPECT_GT(p.G.At(6, 3, 0), 1000.0f);
    EXPECT_NEAR(p.T.At(6, 3, 1), 0.0f, 1e-6f);
    EXPECT_LT(across, along);
    EXPECT_LT(along, 1.0f);

    // Without anisotropy both directions get the same weight.
    Prepared isotropic;
    isotropic.I = Image(12, 6, 4, [](int x, int, int) { return x < 6 ? 20.0f : 220.0f; });
    Prepare(isotropic, Settings(), 0.7f, 0.0f);
    EXPECT_NEAR(isotropic.T.At(6, 3, 0) / isotropic.T.At(6, 3, 2), 1.0f, 1e-5f);
}

// Forward and backward differences, clamped at the block's edges, summed over the channels.
TEST(SmoothingTensors, StructureTensorByHand)
{
    // One row 0, 1, 3; the second channel twice the first.
    const CImgF B = Image(3, 1, 2, [](int x, int, int c) { return (x == 0 ? 0.0f : x == 1 ? 1.0f : 3.0f) * (c + 1); });
    const CImgF G = StructureTensors(B);
    EXPECT_EQ(G.At(0, 0, 0), (1.0f + 0.0f) * 0.5f * 5.0f); // ixf 1, ixb 0 (clamped); channel 2 adds 4×
    EXPECT_EQ(G.At(1, 0, 0), (4.0f + 1.0f) * 0.5f * 5.0f);
    EXPECT_EQ(G.At(2, 0, 0), (0.0f + 4.0f) * 0.5f * 5.0f);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(G.At(x, 0, 1), 0.0f);
        EXPECT_EQ(G.At(x, 0, 2), 0.0f);
        EXPECT_EQ(G.At(x, 0, 3), 0.0f);
    }
}

// Out-of-range sharpness and anisotropy are limited: they give the same tensors as the limits.
// Where two different NaNs meet in an addition or a product, which one comes out depends on the
// operand order the compiler picks for that commutative operation, in the baseline as anywhere
// (an instrumented build of the same code has given the other one): NaNs only need to be NaNs.
bool SameBitsOrBothNaN(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The structure tensors on every vector width give the baseline's bits: rows narrower than a
// vector, rows that end in the middle of one, single rows, 1 to 5 channels, NaN and infinities.
TEST(SmoothingTensors, StructureTensorsOnEveryWidthGiveTheBaselineBits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Shape {
        int width, height;
    } const shapes[] = {{1, 3}, {2, 2}, {9, 4}, {10, 1}, {23, 5}};
    for (const Shape& shape : shapes) {
        for (int channels = 1; channels <= 5; ++channels) {
            CImgF B = Image(shape.width, shape.height, channels, [](int x, int y, int c) {
                return static_cast<float>((x * 37 + y * 11 + c * 5) % 23) * 3.5f - 20.0f;
            });
            if (shape.width > 6) {
                B.At(4, 0, 0) = nan;
                B.At(6, shape.height - 1, channels - 1) = inf;
            }
            auto tensors = [&](SimdPath simd) {
                CImgF G;
                G.Resize(shape.width, shape.height, 4);
                G.Fill(7.0f); // every value must be written
                StructureTensorRows(B, G, 0, shape.height, simd);
                return G;
            };
            const CImgF baseline = tensors(SimdPath::Baseline);
            for (SimdPath simd : {SimdPath::Avx2, SimdPath::Avx512}) {
                if (!SimdPathRuns(simd))
                    continue;
                const CImgF wide = tensors(simd);
                for (int y = 0; y < shape.height; ++y)
                    for (int i = 0; i < 4 * shape.width; ++i)
                        EXPECT_TRUE(SameBitsOrBothNaN(baseline.Row(y)[i], wide.Row(y)[i]))
                            << shape.width << "x" << shape.height << ", " << channels << " channels, row " << y
                            << ", float " << i << ": " << baseline.Row(y)[i] << " vs " << wide.Row(y)[i] << ", "
                            << SimdPathName(simd);
            }
        }
    }
}

TEST(SmoothingTensors, ExponentLimits)
{
    struct Case {
        float sharpness, anisotropy, sameSharpness, sameAnisotropy;
    } const cases[] = {
        {0.0f, 0.3f, 1e-5f, 0.3f},
        {-1.0f, 0.3f, 1e-5f, 0.3f},
        {0.7f, 1.5f, 0.7f, 1.0f},
        {0.7f, -0.2f, 0.7f, 0.0f},
    };
    const CImgF G = StructureTensors(Image(6, 6, 4, [](int x, int y, int c) { return 10.0f * x + 3.0f * y * y + c; }));
    auto tensors = [&](float sharpness, float anisotropy) {
        CImgF T;
        T.Resize(6, 6, 4);
        SoloTeam team;
        team.ResetRows(6);
        DiffusionTensors(team, G, T, sharpness, anisotropy);
        return T;
    };
    for (const Case& c : cases) {
        const CImgF a = tensors(c.sharpness, c.anisotropy), b = tensors(c.sameSharpness, c.sameAnisotropy);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(a.At(x, y, k), b.At(x, y, k)) << c.sharpness << ", " << c.anisotropy;
    }
}

// Nearly equal eigenvalues can round the discriminant below 0; the tensor must stay a number.
TEST(SmoothingTensors, NearlyIsotropicTextureStaysFinite)
{
    // Find structure tensors (a, b, c) with a ≈ c whose discriminant rounds below 0.
    float fa = 0, fb = 0, fc = 0;
    for (float a = 0.1f; a < 1000.0f && fa == 0; a *= 1.013f) {
        float c = a;
        for (int k = 0; k < 8 && fa == 0; ++k) {
            c = std::nextafter(c, 2 * c);
            for (float b : {0.0f, a * 1e-4f, a * 3e-4f}) {
                const float tr = a + c;
                if (tr * tr - 4.0f * (a * c - b * b) < 0.0f) {
                    fa = a, fb = b, fc = c;
                    break;
                }
            }
        }
    }
    ASSERT_GT(fa, 0.0f) << "no rounding case found";
    CImgF G;
    G.Resize(1, 1, 4);
    G.At(0, 0, 0) = fa;
    G.At(0, 0, 1) = fb;
    G.At(0, 0, 2) = fc;
    G.At(0, 0, 3) = 0.0f;
    CImgF T;
    T.Resize(1, 1, 4);
    SoloTeam team;
    team.ResetRows(1);
    DiffusionTensors(team, G, T, 0.7f, 0.3f);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(T.At(0, 0, k))) << k;
}

// Each stage display replaces the block by the image of its stage.
TEST(SmoothingTensors, StageDisplays)
{
    const auto noisy = [](int x, int y, int c) { return static_cast<float>((x * 37 + y * 91 + c * 17) % 200); };
    const CImgF original = Image(10, 8, 4, noisy);

    {
        SCOPED_TRACE("initial blur without blurring: the block itself");
        Prepared p;
        p.I = original;
        Prepare(p, Settings(0.6f, 1.1f, 1.0f, STAGE_INITIAL_BLUR, 0.0f));
        EXPECT_EQ(std::memcmp(p.I.m_pData, original.m_pData, original.FloatCount() * 4), 0);
    }
    {
        SCOPED_TRACE("pre-tensor blur below 0.1: the block itself");
        Prepared p;
        p.I = original;
        Prepare(p, Settings(0.05f, 1.1f, 1.0f, STAGE_PRE_TENSOR_BLUR));
        EXPECT_EQ(std::memcmp(p.I.m_pData, original.m_pData, original.FloatCount() * 4), 0);
    }
    {
        SCOPED_TRACE("geometry factor 0: all zero");
        Prepared p;
        p.I = original;
        Prepare(p, Settings(0.6f, 1.1f, 0.0f, STAGE_SCALED_PRE_TENSOR_BLUR));
        float lo, hi;
        p.I.MinMax(lo, hi);
        EXPECT_EQ(lo, 0.0f);
        EXPECT_EQ(hi, 0.0f);
    }
    {
        SCOPED_TRACE("geometry factor -255: the range mapped onto 0 … 255");
        Prepared p;
        p.I = original;
        Prepare(p, Settings(0.6f, 1.1f, -255.0f, STAGE_SCALED_PRE_TENSOR_BLUR));
        float lo, hi;
        p.I.MinMax(lo, hi);
        EXPECT_EQ(lo, 0.0f);
        EXPECT_FLOAT_EQ(hi, 255.0f);
    }
    const CImgF G = StructureTensors(original);
    for (int stage : {STAGE_STRUCTURE_TENSORS, STAGE_SMOOTHED_STRUCTURE_TENSORS}) {
        SCOPED_TRACE(stage);
        Prepared p;
        p.I = original;
        Prepare(p, Settings(0.0f, 0.0f, 1.0f, stage)); // no blurs: the tensors of the block itself
        const float factor = stage == STAGE_STRUCTURE_TENSORS ? 0.05f : 1e-4f;
        ASSERT_EQ(p.I.m_iChannels, 4);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(p.I.At(x, y, k), G.At(x, y, k) * factor);
    }
}

// The preparation runs its passes fused chunk by chunk (copy with the row blur, geometry factor
// with the column blur, structure tensors with their row blur, the initial blur's three box passes
// back to back; a four-channel block's tensors made in its pre-blurred copy's place); written as
// plain whole-image passes one after the other it must give the same bits, in the block image and
// in the tensors. Images wider and taller than one chunk; channel counts with and without the
// vector path, on every vector width; each branch of the geometry factor.
TEST(SmoothingTensors, FusedPreparationEqualsThePlainPasses)
{
    const struct {
        int width, height, channels;
        float initial, alpha, sigma, geometry;
    } cases[] = {
        {37, 29, 4, 0.0f, 0.6f, 1.1f, 1.0f},    {37, 29, 4, 1.5f, 0.6f, 1.1f, 2.5f},
        {41, 19, 3, 0.8f, 1.3f, 2.0f, -255.0f}, // the range mapped by one thread
        {26, 35, 4, 0.0f, 0.05f, 0.0f, 0.0f},   // no pre-blur, no tensor blur, factor 0
        {20, 17, 1, 2.0f, 0.6f, 0.5f, 1.0f},    {23, 33, 4, 0.0f, 0.6f, 1.1f, 1.0f}, // a last chunk of one row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " initial " << c.initial
                                        << " alpha " << c.alpha << " sigma " << c.sigma << " geometry " << c.geometry);
        const CImgF original = Image(c.width, c.height, c.channels, [](int x, int y, int ch) {
            return static_cast<float>((x * 37 + y * 91 + ch * 17 + (x * y) % 13) % 200);
        });

        CImgF I = original;
        const std::atomic<bool> running{false};
        BoxGaussian(I, running, c.initial);
        CImgF B = I;
        RecursiveGaussian(B, 'x', c.alpha);
        RecursiveGaussian(B, 'y', c.alpha);
        if (c.geometry > 0.0f)
            B.Multiply(c.geometry);
        else
            B.Normalize(0.0f, -c.geometry);
        CImgF G = StructureTensors(B);
        RecursiveGaussian(G, 'x', c.sigma);
        RecursiveGaussian(G, 'y', c.sigma);

        for (const SimdPath simd : {SimdPath::Baseline, SimdPath::Avx2}) {
            if (!SimdPathRuns(simd))
                continue;
            SCOPED_TRACE(SimdPathName(simd));
            Prepared p;
            p.I = original;
            SoloTeam team;
            TensorSettings settings = Settings(c.alpha, c.sigma, c.geometry, STAGE_NORMAL, c.initial);
            settings.simd = simd;
            PrepareTensors(team, p.I, p.G, TensorScratch{&p.B, &p.padded}, settings);
            ASSERT_EQ(p.I.FloatCount(), I.FloatCount());
            EXPECT_EQ(std::memcmp(p.I.m_pData, I.m_pData, I.FloatCount() * sizeof(float)), 0) << "block image";
            ASSERT_EQ(p.G.m_iWidth, G.m_iWidth);
            ASSERT_EQ(p.G.m_iHeight, G.m_iHeight);
            for (int y = 0; y < G.m_iHeight; ++y)
                ASSERT_EQ(std::memcmp(p.G.Row(y), G.Row(y), sizeof(float) * 4 * G.m_iWidth), 0) << "tensor row " << y;
            EXPECT_LE(p.B.FloatCount(), TensorScratchFloats(c.width, c.height, c.channels));
        }
    }
}

// A cancel during the initial blur leaves the block as it was.
TEST(SmoothingTensors, CancelledInitialBlurLeavesTheBlock)
{
    const CImgF original = Image(16, 12, 4, [](int x, int y, int) { return static_cast<float>((x * y) % 97); });
    Prepared p;
    p.I = original;
    SoloTeam team;
    team.SetAbort(true);
    PrepareTensors(team, p.I, p.G, TensorScratch{&p.B, &p.padded},
                   Settings(0.6f, 1.1f, 1.0f, STAGE_INITIAL_BLUR, 2.0f));
    EXPECT_EQ(std::memcmp(p.I.m_pData, original.m_pData, original.FloatCount() * 4), 0);

    // Not cancelled, the same call blurs.
    SoloTeam running;
    PrepareTensors(running, p.I, p.G, TensorScratch{&p.B, &p.padded},
                   Settings(0.6f, 1.1f, 1.0f, STAGE_INITIAL_BLUR, 2.0f));
    EXPECT_NE(std::memcmp(p.I.m_pData, original.m_pData, original.FloatCount() * 4), 0);
}

} // namespace
} // namespace calmora::test
