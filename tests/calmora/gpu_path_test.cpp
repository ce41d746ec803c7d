// The graphics-card path through the whole smoothing run on Mesa's llvmpipe: agreement with the
// processor path, the decision before the run and the fallback, reuse across runs, tall images.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "gpu_test_support.h"
#include "smoothing_png.h"
#include "smoothing_run.h"

namespace calmora::test {
namespace {

double MeanAbsoluteDifference(const CImg& a, const CImg& b)
{
    double sum = 0;
    for (int y = 0; y < a.m_iHeight; ++y)
        for (int i = 0; i < a.RowBytes(); ++i)
            sum += std::abs(a.Row(y)[i] - b.Row(y)[i]);
    return sum / (static_cast<double>(a.m_iHeight) * a.RowBytes());
}

TEST(GpuPath, NoisyCoffeeComesCloseToTheProcessorResult)
{
    SoftwareRenderer allowed(true);
    const std::filesystem::path folder = CALMORA_SAMPLES_DIR;
    CImg clean, noisy;
    ASSERT_TRUE(ReadPng((folder / "coffee.png").string(), clean));
    ASSERT_TRUE(ReadPng((folder / "coffee-noisy.png").string(), noisy));
    CImg cpu = Copy(noisy), gpu = Copy(noisy);

    Smoother processor;
    ASSERT_EQ(processor.Run(cpu, nullptr, 2), "");
    Smoother card;
    card.algorithm.m_Settings.gpu = 1;
    LogRecorder log;
    ASSERT_EQ(card.Run(gpu, nullptr, 2), "");
    ASSERT_TRUE(card.algorithm.m_bUseGpu);
    EXPECT_EQ(log.Count("Renderer: llvmpipe"), 1);

    const double cpuPsnr = Psnr(cpu, clean, 3), gpuPsnr = Psnr(gpu, clean, 3);
    const double mad = MeanAbsoluteDifference(cpu, gpu);
    std::printf("PSNR processor %.3f dB, graphics card %.3f dB; mean absolute difference %.3f\n", cpuPsnr, gpuPsnr,
                mad);
    EXPECT_NEAR(gpuPsnr, cpuPsnr, 0.5);
    EXPECT_LT(mad, 2.0);
}

} // namespace
} // namespace calmora::test
