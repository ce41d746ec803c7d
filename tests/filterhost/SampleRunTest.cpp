// The same pixels from every build of filterhost: both filters on the bundled photograph and on a
// 16-bit TIFF made from it, through the real program and plug-ins, each output decoded by this
// build's own readers and fingerprinted. The fingerprints are the Linux build's; the Windows build
// (filterhost.exe and the Windows plug-ins under Wine, its files through WIC) must give them too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "FilterhostProcess.h"
#include "filterhost/ImageFormat.h"

namespace {

namespace fs = std::filesystem;
using filterhost::FileImage;
using filterhost::FileMode;

// FNV-1a over the image's size, mode and depth and its samples (16-bit ones in little-endian order).
uint64_t Fingerprint(const FileImage& image)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto add = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    for (const int value : {image.width, image.height, int(image.mode), image.depth})
        for (int shift = 0; shift < 32; shift += 8)
            add(uint8_t(unsigned(value) >> shift));
    if (image.depth == 16) {
        const auto* samples = reinterpret_cast<const uint16_t*>(image.pixels.get());
        for (size_t i = 0; i < image.ByteCount() / 2; ++i) {
            add(uint8_t(samples[i]));
            add(uint8_t(samples[i] >> 8));
        }
    } else {
        for (size_t i = 0; i < image.ByteCount(); ++i)
            add(image.pixels[i]);
    }
    return hash;
}

// A 16-bit RGB crop of the photograph whose low bytes vary as well, so that a run that lost them
// (or swapped the bytes of a sample) shows.
FileImage SixteenBitCrop(const FileImage& photo)
{
    FileImage image;
    image.width = 240;
    image.height = 160;
    image.depth = 16;
    image.mode = FileMode::RGB;
    image.Allocate();
    auto* out = reinterpret_cast<uint16_t*>(image.pixels.get());
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = photo.Row(y + 100)[(x + 200) * 3 + c] * 257 + (x * 37 + y * 101 + c * 53) % 200 - 100;
                out[(size_t(y) * image.width + x) * 3 + c] = uint16_t(std::clamp(v, 0, 65535));
            }
    return image;
}

class SampleRun : public testing::Test {
protected:
    void SetUp() override
    {
        m_Folder = fs::temp_directory_path() / ("filterhost-samples-" + std::to_string(std::random_device()()));
        fs::create_directories(m_Folder / "config");
    }
    void TearDown() override
    {
        std::error_code error; // a file still held a moment under Wine stays in the temporary folder
        fs::remove_all(m_Folder, error);
    }

    std::string Path(const std::string& name) const { return (m_Folder / name).string(); }

    fs::path m_Folder;
};

TEST_F(SampleRun, BothFiltersGiveTheSamePixelsOnEveryBuild)
{
    const FileImage photo = filterhost::ReadImage(SAMPLE_PATH);
    {
        const FileImage crop = SixteenBitCrop(photo);
        std::FILE* file = std::fopen(Path("photo-16.tif").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        filterhost::EncodeImage(crop, filterhost::FileFormat::Tiff, {}, file, "photo-16.tif");
        std::fclose(file);
        // This build's TIFF writer and reader agree on every sample.
        EXPECT_EQ(Fingerprint(filterhost::ReadImage(Path("photo-16.tif"))), Fingerprint(crop));
    }
    struct Case {
        const char* plugin;
        std::string input;
        const char* output;
        uint64_t fingerprint;
    };
    const Case cases[] = {
        {"Calmora", SAMPLE_PATH, "calmora.png", 0x5f24ea514a5f61e9},
        {"Acutix", SAMPLE_PATH, "acutix.png", 0xf01614470cb266f7},
        {"Calmora", Path("photo-16.tif"), "calmora-16.tif", 0xe09206e66a2b8bfc},
        // A 16-bit PNG: the other writer of 16-bit samples.
        {"Acutix", Path("photo-16.tif"), "acutix-16.png", 0x905a5e954b0bf5be},
    };
    for (const Case& c : cases) {
        const fixtures::Completed done = fixtures::RunFilterhost({"-q", "run", c.plugin, c.input, "-o", Path(c.output)},
                                                                 Path("config"));
        ASSERT_EQ(done.exitCode, 0) << c.output << ": " << done.err;
        const uint64_t fingerprint = Fingerprint(filterhost::ReadImage(Path(c.output)));
        EXPECT_EQ(fingerprint, c.fingerprint) << c.output << std::hex << ": 0x" << fingerprint;
    }
}

} // namespace
