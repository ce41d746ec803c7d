// The measured and visual check on a real photograph: coffee-noisy.png against coffee.png.
#include <gtest/gtest.h>

#include <filesystem>

#include "PngImages.h"
#include "SmoothingRun.h"

namespace calmora::test {
namespace {

TEST(SmoothingSample, DefaultsRaiseThePsnrOfTheNoisyCoffee)
{
    const std::filesystem::path folder = CALMORA_SAMPLES_DIR;
    CImg clean, noisy;
    ASSERT_TRUE(ReadPng((folder / "coffee.png").string(), clean));
    ASSERT_TRUE(ReadPng((folder / "coffee-noisy.png").string(), noisy));
    ASSERT_EQ(clean.m_iChannels, 3);
    ASSERT_EQ(noisy.m_iWidth, clean.m_iWidth);
    ASSERT_EQ(noisy.m_iHeight, clean.m_iHeight);
    const double before = Psnr(noisy, clean, 3);
    EXPECT_NEAR(before, 22.6, 0.1);

    Smoother smoother;
    ASSERT_EQ(smoother.Run(noisy, nullptr, 0), "");
    const double after = Psnr(noisy, clean, 3);
    RecordProperty("psnr_after", std::to_string(after));
    std::printf("PSNR %.2f dB -> %.2f dB, %.1f streamline steps per pixel\n", before, after,
                static_cast<double>(smoother.algorithm.StreamlineSteps()) / (noisy.m_iWidth * noisy.m_iHeight));
    EXPECT_GE(after, 26.5);
    if (const char* out = std::getenv("CALMORA_WRITE_RESULT"))
        WritePng(out, noisy);
}

} // namespace
} // namespace calmora::test
