// The JPEG reader and writer: grey and colour come back close to what was written, 4:4:4 stays
// 4:4:4, Exif, ICC profile and density bytes are carried, CMYK files are refused, and damaged files
// give a message naming the file.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

#include "PngFixtures.h"
#include "filterhost/HostError.h"
#include "filterhost/JpegFile.h"
#include "filterhost/OutputFile.h"

namespace {

using filterhost::FileImage;
using filterhost::FileMode;

// A JPEG written with libjpeg directly: 1 (grey), 3 (RGB) or 4 (CMYK) components.
std::vector<uint8_t> EncodeDirect(int width, int height, int components, bool subsampled, int quality = 95)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_compress, which already reports
    // through it. The standard one ends the process on a fatal error, so callers must pass sizes
    // and component counts that libjpeg accepts.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer itself with malloc, hence the std::free at the end; out and
    // size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // Needs in_color_space set first, and resets the sampling factors, so changes to them must
    // follow it. For RGB input it picks YCbCr with a first component of 2 x 2, which is the
    // subsampled case.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (!subsampled)
        for (int i = 0; i < c.num_components; ++i)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(width) * components);
    while (c.next_scanline < c.image_height) {
        // Differs by column and row and wraps at 256: sample 3 of row 2 is 3 × 7 + 2 × 5 = 31.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t((i * 7 + c.next_scanline * 5) % 256);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The first component's sampling factors of a file, read with libjpeg directly.
std::pair<int, int> LumaSampling(const std::vector<uint8_t>& bytes)
{
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Reading the header is enough to fill comp_info, so no pixels are decoded. The factors are
    // copied out before the destroy call, which frees comp_info.
    jpeg_read_header(&d, TRUE);
    const std::pair<int, int> result{d.comp_info[0].h_samp_factor, d.comp_info[0].v_samp_factor};
    jpeg_destroy_decompress(&d);
    return result;
}

std::vector<uint8_t> WriteOurs(const std::string& path, const FileImage& image, int quality = 92)
{
    {
        // The inner scope destroys the OutputFile before the path is read back. Commit comes after
        // the encoder has returned, so an encoder that throws skips it.
        filterhost::OutputFile file(path);
        filterhost::EncodeJpeg(image, quality, file.Stream(), file.Path());
        file.Commit();
    }
    return fixtures::ReadFile(path);
}

// Compares byte by byte, so it suits 8-bit images only. The loop runs to a's size, so b must be at
// least as large; check mode, width and height first if they could differ.
int MaxDifference(const FileImage& a, const FileImage& b)
{
    int most = 0;
    for (size_t i = 0; i < a.ByteCount(); ++i)
        most = std::max(most, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return most;
}

// A smooth image, as photographs are: JPEG keeps it close.
FileImage Smooth(int width, int height, FileMode mode)
{
    FileImage image;
    image.width = width;
    image.height = height;
    image.mode = mode;
    image.depth = 8;
    // Allocate takes no arguments, so size, mode and depth must be set before it.
    image.Allocate();
    // The largest use here, 40 x 24 RGB, peaks at 40 + 39 × 3 + 23 × 2 + 2 × 20 = 243. Beyond 255
    // the cast would wrap, and the sharp edge would spoil the closeness that the round trip
    // expects.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < image.Channels(); ++c)
                image.Row(y)[x * image.Channels() + c] = uint8_t(40 + x * 3 + y * 2 + c * 20);
    return image;
}

TEST(JpegRoundTrip, GreyAndColourComeBackClose)
{
    const std::string folder = fixtures::TempFolder("jpeg-roundtrip");
    for (FileMode mode : {FileMode::Grey, FileMode::RGB}) {
        const FileImage image = Smooth(40, 24, mode);
        const std::vector<uint8_t> bytes = WriteOurs(folder + "/ours.jpg", image, 95);
        const FileImage read = filterhost::DecodeJpeg(bytes.data(), bytes.size(), "ours.jpg");
        // These must stop the test on failure, since MaxDifference relies on equal sizes.
        ASSERT_EQ(read.mode, mode);
        ASSERT_EQ(read.width, 40);
        ASSERT_EQ(read.height, 24);
        EXPECT_LE(MaxDifference(image, read), 4) << filterhost::FileModeName(mode);
    }
}

// The decoder notes the chroma sampling in the metadata and the encoder follows it: 2 x 2 for the
// first component stays 2 x 2, and 1 x 1 stays 1 x 1.
TEST(JpegRoundTrip, ChromaSubsamplingOfTheInputIsKept)
{
    const std::string folder = fixtures::TempFolder("jpeg-chroma");
    for (bool subsampled : {false, true}) {
        const std::vector<uint8_t> in = EncodeDirect(32, 16, 3, subsampled);
        const FileImage image = filterhost::DecodeJpeg(in.data(), in.size(), "in.jpg");
        EXPECT_EQ(image.metadata.jpegFullChroma, !subsampled);
        const std::vector<uint8_t> out = WriteOurs(folder + "/out.jpg", image);
        EXPECT_EQ(LumaSampling(out), LumaSampling(in)) << "subsampled " << subsampled;
    }
    // An image that never was a JPEG has its full chroma: it is written 4:4:4.
    const std::vector<uint8_t> fresh = WriteOurs(folder + "/fresh.jpg", Smooth(16, 16, FileMode::RGB));
    EXPECT_EQ(LumaSampling(fresh), (std::pair<int, int>{1, 1}));
}

TEST(JpegRoundTrip, HigherQualityKeepsMore)
{
    const std::string folder = fixtures::TempFolder("jpeg-quality");
    const FileImage image = fixtures::Pattern(48, 48, FileMode::RGB, 8);
    // Both runs write the same path, which is harmless as each result is read back before the next
    // write. The errors are compared with each other, not with a fixed limit.
    auto errorAt = [&](int quality) {
        const std::vector<uint8_t> bytes = WriteOurs(folder + "/q.jpg", image, quality);
        return MaxDifference(image, filterhost::DecodeJpeg(bytes.data(), bytes.size(), "q.jpg"));
    };
    EXPECT_LT(errorAt(98), errorAt(30));
}

TEST(JpegMetadata, ExifProfileAndDensityBytesAreCarried)
{
    FileImage image = Smooth(16, 8, FileMode::RGB);
    // Compared whole after the round trip, so the leading Exif bytes must be neither stripped nor
    // doubled.
    image.metadata.exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 1, 2, 3};
    // Larger than one APP2 segment holds, so it is split into chunks and joined again.
    image.metadata.iccProfile.resize(150000);
    // Without the i / 256 term the bytes would repeat every 256, and chunks joined in the wrong
    // order would be harder to notice.
    for (size_t i = 0; i < image.metadata.iccProfile.size(); ++i)
        image.metadata.iccProfile[i] = uint8_t(i * 31 + i / 256);
    image.metadata.hasResolution = true;
    // The two values differ so that swapped axes would show.
    image.metadata.xResolution = 300;
    image.metadata.yResolution = 240;
    image.metadata.resolutionUnit = 2; // inch
    const std::string folder = fixtures::TempFolder("jpeg-metadata");
    const std::vector<uint8_t> bytes = WriteOurs(folder + "/m.jpg", image);
    const FileImage read = filterhost::DecodeJpeg(bytes.data(), bytes.size(), "m.jpg");
    EXPECT_EQ(read.metadata.exif, image.metadata.exif);
    EXPECT_EQ(read.metadata.iccProfile, image.metadata.iccProfile);
    EXPECT_TRUE(read.metadata.hasResolution);
    EXPECT_EQ(read.metadata.xResolution, 300);
    EXPECT_EQ(read.metadata.yResolution, 240);
    EXPECT_EQ(read.metadata.resolutionUnit, 2);
}

TEST(JpegMetadata, AProfileLargerThanAJpegHoldsIsLeftOutWithAMessage)
{
    const std::string folder = fixtures::TempFolder("jpeg-huge-profile");
    for (const size_t size : {size_t(255) * 65519, size_t(255) * 65519 + 1}) {
        FileImage image = Smooth(16, 8, FileMode::RGB);
        image.metadata.iccProfile.assign(size, 7);
        testing::internal::CaptureStderr();
        const std::vector<uint8_t> bytes = WriteOurs(folder + "/p.jpg", image);
        const std::string err = testing::internal::GetCapturedStderr();
        const FileImage read = filterhost::DecodeJpeg(bytes.data(), bytes.size(), "p.jpg");
        EXPECT_EQ(read.width, 16) << size;
        if (size == size_t(255) * 65519) {
            EXPECT_EQ(read.metadata.iccProfile, image.metadata.iccProfile) << "the largest that fits";
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(read.metadata.iccProfile.empty());
            EXPECT_NE(err.find("p.jpg: the ICC profile of 16707346 bytes is larger than a JPEG file holds"),
                      std::string::npos)
                << err;
        }
    }
}

// An Exif block is one APP1 marker: a larger one (from a PNG or TIFF input) is left out with a message.
TEST(JpegMetadata, ExifLargerThanAMarkerHoldsIsLeftOutWithAMessage)
{
    const std::string folder = fixtures::TempFolder("jpeg-huge-exif");
    for (const size_t size : {size_t(65533), size_t(65534)}) {
        FileImage image = Smooth(16, 8, FileMode::RGB);
        image.metadata.exif.assign(size, 0);
        std::memcpy(image.metadata.exif.data(), "Exif", 4);
        testing::internal::CaptureStderr();
        const std::vector<uint8_t> bytes = WriteOurs(folder + "/e.jpg", image);
        const std::string err = testing::internal::GetCapturedStderr();
        const FileImage read = filterhost::DecodeJpeg(bytes.data(), bytes.size(), "e.jpg");
        if (size == 65533) {
            EXPECT_EQ(read.metadata.exif, image.metadata.exif) << "the largest that fits";
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(read.metadata.exif.empty());
            EXPECT_NE(err.find("e.jpg: the Exif data of 65534 bytes is larger than a JPEG file holds"),
                      std::string::npos)
                << err;
        }
    }
}

// Each image breaks one rule: 16-bit depth, an alpha channel, or CMYK. The encoder must refuse
// them itself, as FitToFormat is not called here.
TEST(JpegWrite, RefusesWhatAJpegCannotHold)
{
    const std::string folder = fixtures::TempFolder("jpeg-refused");
    for (const FileImage& image :
         {fixtures::Pattern(4, 4, FileMode::RGB, 16), fixtures::Pattern(4, 4, FileMode::RGBA, 8),
          fixtures::Pattern(4, 4, FileMode::CMYK, 8)}) {
        filterhost::OutputFile file(folder + "/x.jpg");
        EXPECT_THROW(filterhost::EncodeJpeg(image, 92, file.Stream(), file.Path()), filterhost::HostError);
    }
}

// Sets the frame header's height and width (the first SOF marker).
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> bytes, uint16_t width, uint16_t height)
{
    // Starts after the two-byte start marker. In a frame header, marker, length and precision take
    // 2 + 2 + 1 bytes, so the height is at i + 5 and the width at i + 7, high byte first: 60000 is
    // 0xEA60, stored as EA 60.
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC1 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = uint8_t(height >> 8);
            bytes[i + 6] = uint8_t(height);
            bytes[i + 7] = uint8_t(width >> 8);
            bytes[i + 8] = uint8_t(width);
            return bytes;
        }
    }
    // Marks the test as failed but does not stop it, so the bytes still go back unchanged.
    ADD_FAILURE() << "no frame header";
    return bytes;
}

TEST(JpegRead, DamagedAndRefusedFilesNameTheFile)
{
    const std::vector<uint8_t> good = EncodeDirect(64, 64, 3, true);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message; // a part of the message, or null
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "not a JPEG"});
    cases.push_back({"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "not a JPEG"});
    for (size_t cut : {size_t(3), size_t(40), good.size() / 2, good.size() - 2})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), nullptr});
    // A scan cut and the file closed with an end marker: libjpeg only warns and fills the rest.
    for (size_t cut : {good.size() / 3, good.size() / 2, good.size() * 3 / 4, good.size() - 20}) {
        std::vector<uint8_t> closed(good.begin(), good.begin() + long(cut));
        closed.insert(closed.end(), {0xFF, 0xD9});
        cases.push_back({"cut and closed", closed, "truncated"});
    }
    cases.push_back({"huge declared size", WithFrameSize(good, 60000, 60000), "declares 60000 x 60000"});
    cases.push_back({"zero width", WithFrameSize(good, 0, 64), nullptr});
    cases.push_back({"CMYK", EncodeDirect(8, 8, 4, false), "CMYK"});

    for (const Case& c : cases) {
        try {
            filterhost::DecodeJpeg(c.bytes.data(), c.bytes.size(), "damaged.jpg");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const filterhost::HostError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("damaged.jpg: ", 0), 0u) << c.what << ": " << message;
            if (c.message) {
                EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
            }
        }
    }
}

} // namespace
