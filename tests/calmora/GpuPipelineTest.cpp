// The graphics-card pipeline on one block (llvmpipe): where it must give the block back, the
// number formats, the angle count, cancelling, and driver errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "GpuTestSupport.h"
#include "calmora/GraphicsCard.h"
#include "calmora/PreparedSmoothing.h"
#include "calmora/gpu/SmoothOnGpu.h"
#include "common/Exception.h"

namespace calmora::test {
namespace {

using gpu::GpuEngine;
using gpu::GpuSmoothing;

// A 4-channel block with integer samples 0 … 255 (exact in 16-bit floats).
CImgF MakeBlock(int Nx, int Ny, uint32_t seed = 7)
{
    CImgF I;
    I.Resize(Nx, Ny, 4);
    for (int y = 0; y < Ny; ++y)
        for (int x = 0; x < Nx * 4; ++x) {
            seed = seed * 1664525u + 1013904223u;
            I.Row(y)[x] = static_cast<float>((seed >> 24) & 255);
        }
    return I;
}

CImgF Constant(int Nx, int Ny, float value)
{
    CImgF I;
    I.Resize(Nx, Ny, 4);
    for (int y = 0; y < Ny; ++y)
        for (int x = 0; x < Nx * 4; ++x)
            I.Row(y)[x] = value;
    return I;
}

// Structure tensors that vary over the block: a rotating edge direction of varying strength.
CImgF MakeTensors(int Nx, int Ny)
{
    CImgF G;
    G.Resize(Nx, Ny, 4);
    for (int y = 0; y < Ny; ++y)
        for (int x = 0; x < Nx; ++x) {
            const double a = 0.3 * x + 0.2 * y, s = 50.0 * (1 + (x + y) % 5);
            float* g = G.Pixel(x, y);
            g[0] = static_cast<float>(s * std::cos(a) * std::cos(a));
            g[1] = static_cast<float>(s * std::cos(a) * std::sin(a));
            g[2] = static_cast<float>(s * std::sin(a) * std::sin(a));
            g[3] = 0;
        }
    return G;
}

GpuSmoothing Settings(float da = 30.0f, float amplitude = 60.0f)
{
    SmoothingParameters p;
    SetDefaults(p);
    p.da = da;
    p.amplitude = amplitude;
    return GpuSettings(p, PrepareSmoothing(p).curve, false);
}

float MaxDifference(const CImgF& a, const CImgF& b)
{
    float m = 0;
    for (int y = 0; y < a.m_iHeight; ++y)
        for (int x = 0; x < a.m_iWidth * a.m_iChannels; ++x) {
            const float d = std::abs(a.Row(y)[x] - b.Row(y)[x]);
            if (!(d <= m))
                m = d; // a value that is not a number makes the difference one too
        }
    return m;
}

bool Same(const CImgF& a, const CImgF& b)
{
    for (int y = 0; y < a.m_iHeight; ++y)
        for (int x = 0; x < a.m_iWidth * a.m_iChannels; ++x)
            if (a.Row(y)[x] != b.Row(y)[x])
                return false;
    return true;
}

class GpuPipelineTest : public ::testing::Test {
protected:
    void SetUp() override { m_Engine.EnsureContext(); }
    void TearDown() override { m_Engine.Teardown(); }

    SoftwareRenderer m_Software{true};
    LogRecorder m_Log;
    GpuEngine m_Engine;
};

TEST_F(GpuPipelineTest, ZeroAmplitudeGivesTheBlockBack)
{
    // Every curve takes its own pixel alone, whatever the weights; only the 16-bit float sum rounds
    // (its spacing is 2 above 2048), never by half a step of 8-bit data. With linear filtering,
    // llvmpipe's 8-bit filter weights give a pixel centre up to 1/256 of a neighbour as well.
    for (bool fast : {true, false})
        for (int interpolation : {0, 1}) {
            GpuSmoothing s = Settings(30.0f, 0.0f);
            s.fast_approx = fast;
            s.interpolation = interpolation;
            CImgF I = MakeBlock(37, 23), G = MakeTensors(37, 23);
            const CImgF before = I;
            CountingControl control;
            gpu::SmoothOnGpu(m_Engine, I, G, control, s);
            EXPECT_LT(MaxDifference(I, before), interpolation == 0 ? 0.5f : 1.5f)
                << "fast_approx " << fast << ", interpolation " << interpolation;
        }
}

TEST_F(GpuPipelineTest, ConstantBlockStaysConstantAndEveryAngleCounts)
{
    for (float da : {30.0f, 7.5f}) {
        CImgF I = Constant(40, 30, 100.0f), G = MakeTensors(40, 30);
        CountingControl control;
        const GpuSmoothing s = Settings(da);
        gpu::SmoothOnGpu(m_Engine, I, G, control, s);
        EXPECT_TRUE(Same(I, Constant(40, 30, 100.0f))) << da;
        EXPECT_EQ(control.m_iProgress, 1 + s.directions.size()) << da; // the preparation and each angle
    }
}

TEST_F(GpuPipelineTest, ManyAnglesOfABrightBlockDoNotSaturateTheSum)
{
    // 360 angles of 255 add up to 91800, beyond the largest 16-bit float.
    CImgF I = Constant(16, 16, 255.0f), G = MakeTensors(16, 16);
    const GpuSmoothing s = Settings(1.0f, 1.0f);
    ASSERT_EQ(s.directions.size(), 360u);
    CountingControl control;
    gpu::SmoothOnGpu(m_Engine, I, G, control, s);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16 * 4; ++x)
            ASSERT_NEAR(I.Row(y)[x], 255.0f, 0.25f) << x << "," << y;
}

TEST_F(GpuPipelineTest, SixteenBitBlocksKeepSinglePrecision)
{
    // 30001.5 is no 16-bit float (their spacing there is 16): kept only in 32-bit storage. One
    // angle, so that the 16-bit sum holds it too.
    for (bool sixteenBit : {true, false}) {
        CImgF I = Constant(8, 8, 30001.5f), G = MakeTensors(8, 8);
        GpuSmoothing s = Settings(360.0f, 0.0f);
        s.bSixteenBit = sixteenBit;
        CountingControl control;
        gpu::SmoothOnGpu(m_Engine, I, G, control, s);
        if (sixteenBit)
            EXPECT_EQ(I.At(3, 3, 0), 30001.5f);
        else
            EXPECT_EQ(I.At(3, 3, 0), 30000.0f);
    }
}

TEST_F(GpuPipelineTest, TensorsBeyondTheHalfFloatRangeActAsItsLargestValue)
{
    // A hard edge with alpha 0 gives tensors beyond the 16-bit float range; as infinities they
    // would make the tensors of those pixels not a number. (llvmpipe's upload saturates by itself;
    // other drivers' need not.)
    auto smooth = [&](float g) {
        CImgF I = MakeBlock(24, 24), G = MakeTensors(24, 24);
        for (int y = 0; y < 24; ++y)
            for (int x = 10; x < 14; ++x) {
                G.At(x, y, 0) = g;
                G.At(x, y, 2) = g;
            }
        CountingControl control;
        gpu::SmoothOnGpu(m_Engine, I, G, control, Settings());
        return I;
    };
    const CImgF reference = smooth(gpu::kHalfMax);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24 * 4; ++x)
            ASSERT_TRUE(reference.Row(y)[x] >= 0.0f && reference.Row(y)[x] <= 255.0f) << x / 4 << "," << y;
    for (float g : {195075.0f, std::numeric_limits<float>::infinity()})
        EXPECT_TRUE(Same(smooth(g), reference)) << g;
}

TEST_F(GpuPipelineTest, AnisotropyAboveOneActsAsOne)
{
    // From scripts: above 1 the second exponent would turn negative, just above 1 divide by 0.
    auto smooth = [&](float anisotropy) {
        CImgF I = MakeBlock(20, 20), G = MakeTensors(20, 20);
        GpuSmoothing s = Settings();
        s.anisotropy = anisotropy;
        CountingControl control;
        gpu::SmoothOnGpu(m_Engine, I, G, control, s);
        return I;
    };
    const CImgF one = smooth(1.0f);
    for (float anisotropy : {1.0000001f, 1.5f, 40.0f})
        EXPECT_TRUE(Same(smooth(anisotropy), one)) << anisotropy;
    EXPECT_FALSE(Same(smooth(0.5f), one)); // and the setting does act within its range
}

TEST_F(GpuPipelineTest, CancellingInTheAngleLoopLeavesTheBlockAsUploaded)
{
    CImgF I = MakeBlock(32, 20), G = MakeTensors(32, 20);
    const CImgF before = I;
    CountingControl control(3); // set after the preparation and two angles
    gpu::SmoothOnGpu(m_Engine, I, G, control, Settings());
    EXPECT_EQ(m_Log.Count("cancelled\n"), 1);
    EXPECT_EQ(control.m_iProgress, 3u);
    EXPECT_TRUE(Same(I, before));
    EXPECT_EQ(m_Log.Count("Timing (GPU): main"), 0);
}

TEST_F(GpuPipelineTest, FailuresEndTheBlockWithoutAResultAndLeaveTheEngineUsable)
{
    const gpu::GlFunctions& gl = m_Engine.Gl();
    const int tall = m_Engine.MaxTextureSize() + 1;
    struct Case {
        const char* what;
        int Nx, Ny;
        std::function<void()> before;
        std::string error; // its beginning
    };
    const Case cases[] = {
        // Taller than the card's largest texture: the textures get no storage.
        {"too tall", 1, tall, [] {}, "FBO: incomplete framebuffer for G2FrameBuffer: "},
        // An error flag left set by an earlier call is a driver error as well.
        {"error flag", 8, 8, [&] { gl.glEnable(0xFFFF); }, "OpenGL error 5 1280"},
    };
    for (const Case& c : cases) {
        CImgF I = Constant(c.Nx, c.Ny, 50.0f), G = MakeTensors(c.Nx, c.Ny);
        CountingControl control;
        std::string error;
        c.before();
        try {
            gpu::SmoothOnGpu(m_Engine, I, G, control, Settings(90.0f, 1.0f));
        } catch (const Exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
        EXPECT_TRUE(Same(I, Constant(c.Nx, c.Ny, 50.0f))) << c.what;
        // The next block starts clean.
        CImgF J = MakeBlock(8, 8), H = MakeTensors(8, 8);
        const CImgF before = J;
        GpuSmoothing s = Settings(360.0f, 0.0f);
        gpu::SmoothOnGpu(m_Engine, J, H, control, s);
        EXPECT_TRUE(Same(J, before)) << c.what;
    }
    EXPECT_EQ(m_Log.Count("OpenGL error 5 1280\n"), 1);
}

} // namespace
} // namespace calmora::test
