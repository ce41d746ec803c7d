// The graphics-card path on the sample photograph (llvmpipe): close to the processor result.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "GpuTestSupport.h"
#include "PngImages.h"
#include "SmoothingRun.h"

namespace calmora::test {
namespace {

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
    // 0.105 on llvmpipe (Mesa 22.3): the intended differences (at most 32 samples, n capped at 2,
    // no alignment, 16-bit floats) stay far below one step of 8-bit data on average.
    EXPECT_LT(mad, 0.25);
}

} // namespace
} // namespace calmora::test
