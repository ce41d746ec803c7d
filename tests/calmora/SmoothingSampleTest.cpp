// The measured and visual check on a real photograph: coffee-noisy.png against coffee.png.
#include <gtest/gtest.h>

#include <filesystem>

#include "PngImages.h"
#include "SmoothingRun.h"
#include "calmora/NoiseEstimate.h"
#include "calmora/SuggestedSettings.h"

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

// The noise estimate and the suggestion on the same photograph: the estimate finds its noise and
// the suggested settings smooth it clearly better than the defaults.
TEST(SmoothingSample, SuggestedSettingsBeatTheDefaultsOnTheNoisyCoffee)
{
    const std::filesystem::path folder = CALMORA_SAMPLES_DIR;
    CImg clean, noisy;
    ASSERT_TRUE(ReadPng((folder / "coffee.png").string(), clean));
    ASSERT_TRUE(ReadPng((folder / "coffee-noisy.png").string(), noisy));
    const NoiseEstimate estimate = EstimateNoise(noisy);
    EXPECT_NEAR(estimate.combined, 19.5, 1.0); // σ 20 added; rounding and clipping leave about 18.9
    ASSERT_EQ(estimate.channels.size(), 3u);

    CImg byDefaults = Copy(noisy);
    Smoother defaults;
    ASSERT_EQ(defaults.Run(byDefaults, nullptr, 0), "");
    Smoother suggested;
    suggested.algorithm.m_Params = SuggestSettings(estimate);
    ASSERT_EQ(suggested.Run(noisy, nullptr, 0), "");
    const double before = Psnr(byDefaults, clean, 3), after = Psnr(noisy, clean, 3);
    std::printf("PSNR with the defaults %.2f dB, with the suggestion for %.2f %.2f dB (%s)\n", before,
                estimate.combined, after, OptionString(suggested.algorithm.m_Params).c_str());
    EXPECT_GE(after, before + 2.0);
}

} // namespace
} // namespace calmora::test
