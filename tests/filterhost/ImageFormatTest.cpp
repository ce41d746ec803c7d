// Formats: the output's extension picks it, the input's first bytes pick its reader, and the
// conversions a format forces are refused unless allowed, then made with rounding.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "PngFixtures.h"
#include "TiffFixtures.h"
#include "filterhost/HostError.h"
#include "filterhost/ImageFormat.h"
#include "filterhost/ImageLimits.h"

namespace {

using filterhost::FileFormat;
using filterhost::FileImage;
using filterhost::FileMode;

// Case does not matter, only what follows the last dot counts, and an unknown or absent extension
// throws.
TEST(ImageFormat, TheExtensionNamesTheFormat)
{
    const std::pair<const char*, FileFormat> known[] = {
        {"a.png", FileFormat::Png},   {"b.PNG", FileFormat::Png},  {"c.tif", FileFormat::Tiff},
        {"d.TIFF", FileFormat::Tiff}, {"e.jpg", FileFormat::Jpeg}, {"dir.x/f.Jpeg", FileFormat::Jpeg}};
    for (const auto& [path, format] : known)
        EXPECT_EQ(filterhost::FormatFromExtension(path), format) << path;
    // In turn: no dot, an unknown extension, a known one that is not last, and a known one with no
    // dot before it.
    for (const char* path : {"out", "out.gif", "out.png.bak", "tif"})
        EXPECT_THROW(filterhost::FormatFromExtension(path), filterhost::HostError) << path;
}

// A PNG is read as far as its chunks say it goes: a file that goes on far beyond its end chunk (here
// a sparse tail larger than the machine's memory) is read all the same.
TEST(ImageFormat, APngIsReadUpToItsEndChunkOnly)
{
    const std::string folder = fixtures::TempFolder("png-extent");
    const std::string path = folder + "/long-tail.png";
    const FileImage image = fixtures::Pattern(8, 6, FileMode::RGB, 8);
    fixtures::WritePng(path, image);
    const uint64_t memory = filterhost::MachineMemoryBytes();
    ASSERT_EQ(truncate(path.c_str(), off_t(memory + memory / 2)), 0);
    const FileImage read = filterhost::ReadImage(path);
    EXPECT_EQ(read.width, 8);
    EXPECT_EQ(std::memcmp(read.pixels.get(), image.pixels.get(), image.ByteCount()), 0);
    // A TIFF's offsets may point anywhere: such a file is refused with its name, not read.
    const std::string tiff = folder + "/long-tail.tif";
    fixtures::WriteFile(tiff, {'I', 'I', 42, 0, 8, 0, 0, 0});
    ASSERT_EQ(truncate(tiff.c_str(), off_t(memory + memory / 2)), 0);
    try {
        filterhost::ReadImage(tiff);
        ADD_FAILURE() << "read";
    } catch (const filterhost::HostError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(tiff + ": ", 0), 0u) << e.what();
    }
    std::filesystem::remove_all(folder);
}

TEST(ImageFormat, LossyAndImpossibleOutputsAreRefused)
{
    struct Case {
        FileMode mode;
        int depth;
        FileFormat format;
        bool allowLossy;
        bool refused;
    };
    // allowLossy lets JPEG lose depth beyond 8 bits and alpha: RGB at 16 bits is refused without
    // it and taken with it. It does not help CMYK into JPEG or CMYKA into PNG.
    const Case cases[] = {
        {FileMode::RGB, 8, FileFormat::Jpeg, false, false},   {FileMode::Grey, 8, FileFormat::Jpeg, false, false},
        {FileMode::RGB, 16, FileFormat::Jpeg, false, true},   {FileMode::RGB, 16, FileFormat::Jpeg, true, false},
        {FileMode::RGBA, 8, FileFormat::Jpeg, false, true},   {FileMode::GreyAlpha, 8, FileFormat::Jpeg, true, false},
        {FileMode::CMYK, 8, FileFormat::Jpeg, true, true},    {FileMode::CMYKA, 16, FileFormat::Png, true, true},
        {FileMode::CMYK, 16, FileFormat::Tiff, false, false}, {FileMode::RGBA, 16, FileFormat::Png, false, false},
        {FileMode::RGBA, 16, FileFormat::Tiff, false, false},
    };
    for (const Case& c : cases) {
        // Only mode and depth are set and no pixels are allocated here, so the check must decide
        // from those fields.
        FileImage image;
        image.mode = c.mode;
        image.depth = c.depth;
        bool refused = false;
        try {
            filterhost::CheckOutputFormat(image, c.format, c.allowLossy, "out");
        } catch (const filterhost::HostError& e) {
            refused = true;
            // A search held to position 0 gives 0 only if the message starts with the name passed
            // in.
            EXPECT_EQ(std::string(e.what()).rfind("out: ", 0), 0u) << e.what();
        }
        EXPECT_EQ(refused, c.refused) << filterhost::FileModeName(c.mode) << " " << c.depth << " into "
                                      << filterhost::FileFormatName(c.format) << (c.allowLossy ? " allowed" : "");
    }
}

TEST(ImageFormat, JpegGetsEightBitsRoundedAndNoAlpha)
{
    FileImage image = fixtures::Pattern(2, 1, FileMode::RGBA, 16);
    // Two RGBA pixels of 16-bit samples, 2 × 4 × 2 = 16 bytes, just what the copy below fills.
    // 65535 and 1000 are the alphas.
    const uint16_t samples[8] = {0, 128, 129, 65535, 32767, 32896, 257, 1000};
    std::memcpy(image.pixels.get(), samples, sizeof samples);
    image.metadata.orientation = 6;
    // The image is moved from here, so the checks below compare with literals and not with its
    // fields.
    const FileImage out = filterhost::FitToFormat(std::move(image), FileFormat::Jpeg);
    ASSERT_EQ(out.mode, FileMode::RGB);
    ASSERT_EQ(out.depth, 8);
    // round(v × 255 / 65535), alpha dropped
    const uint8_t expected[6] = {0, 0, 1, 127, 128, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out.pixels[i], expected[i]) << i;
    EXPECT_EQ(out.metadata.orientation, 6);
}

TEST(ImageFormat, TheReaderFollowsTheContentNotTheName)
{
    const std::string folder = fixtures::TempFolder("format-content");
    const FileImage image = fixtures::Pattern(5, 4, FileMode::RGB, 16);
    fixtures::WriteTiff(folder + "/really-a-tiff.png", image, {});
    const FileImage read = filterhost::ReadImage(folder + "/really-a-tiff.png");
    // 1 is TIFF's code for uncompressed data, so the TIFF reader took the file in spite of its
    // .png name.
    EXPECT_EQ(read.metadata.tiffCompression, 1);
    EXPECT_EQ(std::memcmp(read.pixels.get(), image.pixels.get(), image.ByteCount()), 0);
    // These bytes match no image signature, and the .tif name must not be enough to get them read.
    fixtures::WriteFile(folder + "/text.tif", {'h', 'e', 'l', 'l', 'o'});
    EXPECT_THROW(filterhost::ReadImage(folder + "/text.tif"), filterhost::HostError);
}

} // namespace
