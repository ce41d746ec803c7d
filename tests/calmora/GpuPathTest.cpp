// The graphics-card path through the whole smoothing run on Mesa's llvmpipe: the decision before
// the run and the fallback, reuse across runs, agreement with the processor bytes, tall images.
#include <gtest/gtest.h>

#include <cmath>

#include "GpuTestSupport.h"
#include "SmoothingRun.h"
#include "calmora/gpu/GpuEngine.h"

namespace calmora::test {
namespace {

TEST(GpuPath, WithoutAUsableContextTheRunTakesTheProcessorPathOnce)
{
    SoftwareRenderer forbidden(false); // llvmpipe is then an unaccelerated context
    const CImg picture = MakeNoisyPicture(90, 70, 3);
    CImg cpu = Copy(picture);
    Smoother processor;
    ASSERT_EQ(processor.Run(cpu, nullptr, 2), "");

    Smoother card;
    card.algorithm.m_Settings.gpu = 1;
    for (int run = 0; run < 2; ++run) {
        LogRecorder log;
        CImg image = Copy(picture);
        ASSERT_EQ(card.Run(image, nullptr, 2), "");
        EXPECT_FALSE(card.algorithm.m_bUseGpu);
        EXPECT_TRUE(Equal(image, cpu)) << "run " << run;
        // The failed context is remembered: only the first run tries and says why.
        EXPECT_EQ(log.Count("Unaccelerated OpenGL context received; running on the processor\n"), run == 0 ? 1 : 0);
        if (run == 1) {
            EXPECT_EQ(log.Count("OpenGL vendor: "), 0);
        }
    }
}

TEST(GpuPath, ASecondRunReusesTheContextAndThePrograms)
{
    SoftwareRenderer allowed(true);
    Smoother card;
    card.algorithm.m_Settings.gpu = 1;
    auto engine = std::make_unique<gpu::GpuEngine>();
    gpu::GpuEngine* pEngine = engine.get();
    // A probe the compiler rejects, so that building the programs shows in the log.
    engine->m_sArcTangentProbe = "void main() { gl_FragColor = vec4(atan2(1.0, 1.0)); }";
    card.algorithm.m_Gpu.SetEngine(std::move(engine));
    GLhandleARB programs[2] = {};
    for (int run = 0; run < 2; ++run) {
        LogRecorder log;
        CImg image = MakeNoisyPicture(60, 40, 4);
        ASSERT_EQ(card.Run(image, nullptr, 2), "");
        EXPECT_TRUE(card.algorithm.m_bUseGpu);
        EXPECT_EQ(log.Count("OpenGL vendor: "), run == 0 ? 1 : 0);
        EXPECT_EQ(log.Count("Enabling ATI atan2 workaround\n"), run == 0 ? 1 : 0);
        EXPECT_EQ(log.Count("Copying out (60x40) -> (60x40)\n"), 1);
        programs[run] = pEngine->m_MainProgram;
    }
    EXPECT_NE(programs[0], 0u);
    EXPECT_EQ(programs[0], programs[1]);
}

TEST(GpuPath, BlocksTheCardGivesBackMatchTheProcessorBytes)
{
    SoftwareRenderer allowed(true);
    struct Case {
        const char* what;
        CImg image;
        float amplitude;
        float value_scale;
    };
    // 30001 on the host's 16-bit scale is no 16-bit float: the card keeps it only when it learns
    // from the source that the document has 16-bit samples.
    CImg deep;
    deep.Allocate(40, 30, 2, 3);
    for (int y = 0; y < 30; ++y)
        for (int i = 0; i < 40 * 3; ++i)
            reinterpret_cast<uint16_t*>(deep.Row(y))[i] = 30001;
    Case cases[] = {
        {"constant", MakeImage(70, 50, 4, [](int, int, int c) { return 40 + 50 * c; }), 60.0f, 1.0f},
        {"no amplitude", MakeNoisyPicture(70, 50, 3), 0.0f, 1.0f},
        {"16-bit constant", std::move(deep), 60.0f, 255.0f / 32768.0f},
    };
    for (Case& c : cases) {
        CImg cpu = Copy(c.image), gpu = Copy(c.image);
        Smoother processor, card;
        processor.algorithm.m_Params.amplitude = card.algorithm.m_Params.amplitude = c.amplitude;
        processor.algorithm.m_Params.value_scale = card.algorithm.m_Params.value_scale = c.value_scale;
        card.algorithm.m_Settings.gpu = 1;
        ASSERT_EQ(processor.Run(cpu, nullptr, 2), "");
        ASSERT_EQ(card.Run(gpu, nullptr, 2), "");
        ASSERT_TRUE(card.algorithm.m_bUseGpu);
        EXPECT_TRUE(Equal(gpu, cpu)) << c.what;
        EXPECT_TRUE(Equal(gpu, c.image)) << c.what;
    }
}

// Curves longer than the card's 32 samples would be cut short there (with a tiny dl they would not
// even leave their pixel, and the card would hand the block back unchanged): such a run takes the
// processor path and says why; the card is not given up for later runs.
TEST(GpuPath, CurvesLongerThanTheCardsSamplesTakeTheProcessorPath)
{
    SoftwareRenderer allowed(true);
    struct Case {
        const char* what;
        float dl, amplitude, gauss_prec;
        bool card;
    };
    const Case cases[] = {
        {"a tiny step", 0.01f, 60.0f, 2.0f, false},
        {"a long curve", 0.8f, 200.0f, 2.0f, false},
        {"the defaults", 0.8f, 60.0f, 2.0f, true},
        {"just within 32 samples", 0.7f, 60.0f, 2.0f, true}, // 2 × √120 / 0.7 = 31.3
    };
    const CImg picture = MakeNoisyPicture(40, 30, 4);
    Smoother card;
    card.algorithm.m_Settings.gpu = 1;
    for (const Case& c : cases) {
        CImg cpu = Copy(picture), gpu = Copy(picture);
        Smoother processor;
        for (Smoother* s : {&processor, &card}) {
            s->algorithm.m_Params.dl = c.dl;
            s->algorithm.m_Params.amplitude = c.amplitude;
            s->algorithm.m_Params.gauss_prec = c.gauss_prec;
        }
        ASSERT_EQ(processor.Run(cpu, nullptr, 2), "");
        LogRecorder log;
        ASSERT_EQ(card.Run(gpu, nullptr, 2), "") << c.what;
        EXPECT_EQ(card.algorithm.m_bUseGpu, c.card) << c.what;
        EXPECT_EQ(log.Count("Curves of up to "), c.card ? 0 : 1) << c.what;
        if (!c.card) {
            EXPECT_TRUE(Equal(gpu, cpu)) << c.what;
        }
        EXPECT_FALSE(Equal(gpu, picture)) << c.what << ": the block came back unchanged";
    }
}

TEST(GpuPath, ImageTallerThanTheLargestTextureCompletes)
{
    SoftwareRenderer allowed(true);
    // At 200 pixels wide the usual layout makes one block of 25000 rows (plus borders).
    const CImg picture = MakeNoisyPicture(200, 30000, 3);
    CImg cpu = Copy(picture), gpu = Copy(picture);
    Smoother processor, card;
    for (Smoother* s : {&processor, &card}) {
        s->algorithm.m_Params.da = 90.0f; // four angles keep the run short
        s->algorithm.m_Params.amplitude = 20.0f;
    }
    card.algorithm.m_Settings.gpu = 1;
    LogRecorder log;
    ASSERT_EQ(processor.Run(cpu, nullptr, 2), "");
    ASSERT_EQ(card.Run(gpu, nullptr, 2), "");
    ASSERT_TRUE(card.algorithm.m_bUseGpu);
    EXPECT_GE(log.Count("Copying out "), 2); // more than one block
    const double mad = MeanAbsoluteDifference(cpu, gpu);
    std::printf("mean absolute difference %.3f\n", mad);
    EXPECT_LT(mad, 0.1); // 0.035 on llvmpipe
}

} // namespace
} // namespace calmora::test
