// The TIFF reader and writer: every mode, depth and layout survives a round trip sample for
// sample, CMYK arrives inverted and leaves as ink, metadata is carried, the modes no filter takes
// keep their own mode, and damaged files give a message naming the file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>

#include "ExifFixtures.h"
#include "PngFixtures.h"
#include "TiffFixtures.h"
#include "filterhost/ExifBlock.h"
#include "filterhost/HostError.h"
#include "filterhost/ImageFormat.h"
#include "filterhost/ImageLimits.h"
#include "filterhost/OutputFile.h"
#include "filterhost/TiffFile.h"

namespace {

using filterhost::FileImage;
using filterhost::FileMode;
using fixtures::SamePixels;

// The file appears at `path` only through Commit; if EncodeTiff throws, Commit is not reached.
void WriteOurs(const std::string& path, const FileImage& image)
{
    filterhost::OutputFile file(path);
    filterhost::EncodeTiff(image, file.Stream(), file.Path());
    file.Commit();
}

struct LayoutCase {
    const char* name;
    fixtures::TiffLayout layout;
};

// Tiled entries have 16 as the second value and 0 as the last; strip entries have 0 and their rows
// per strip. With 21 image rows, strips of 4 or 5 rows leave a last strip of one row, while strips
// of 3 divide evenly.
const LayoutCase kLayouts[] = {
    {"PlainStrips", {COMPRESSION_NONE, 0, false, 4}},
    {"LzwStrips", {COMPRESSION_LZW, 0, false, 3}},
    {"DeflateTiles", {COMPRESSION_ADOBE_DEFLATE, 16, false, 0}},
    {"PackBitsSeparateStrips", {COMPRESSION_PACKBITS, 0, true, 5}},
    {"LzwSeparateTiles", {COMPRESSION_LZW, 16, true, 0}},
};

class TiffRoundTrip : public testing::TestWithParam<std::tuple<FileMode, int, LayoutCase>> {};

// With 16 x 16 tiles, 37 = 2 × 16 + 5 and 21 = 16 + 5, so there are three columns and two rows of
// tiles, and the last of each holds only 5 pixels of image.
TEST_P(TiffRoundTrip, ReaderAndWriterGiveTheSamplesBack)
{
    const auto [mode, depth, layout] = GetParam();
    // Not a multiple of the tile size, so the edge tiles are partial.
    const FileImage image = fixtures::Pattern(37, 21, mode, depth);
    const std::string folder = fixtures::TempFolder("tiff-roundtrip");

    fixtures::WriteTiff(folder + "/direct.tif", image, layout.layout);
    const FileImage read = filterhost::ReadTiff(folder + "/direct.tif");
    EXPECT_TRUE(SamePixels(image, read)) << "reader";

    // Writes the image that was read, not the original, because the compression and alpha kind
    // checked below come from the metadata the reader filled in. The samples are still compared
    // with the original.
    WriteOurs(folder + "/ours.tif", read);
    EXPECT_TRUE(SamePixels(image, filterhost::ReadTiff(folder + "/ours.tif"))) << "writer";
    EXPECT_EQ(fixtures::TiffTag(folder + "/ours.tif", TIFFTAG_COMPRESSION), layout.layout.compression);
    if (filterhost::FileModeHasAlpha(mode)) { // the alpha keeps its declared kind
        EXPECT_EQ(filterhost::ReadTiff(folder + "/ours.tif").metadata.tiffExtraSample, EXTRASAMPLE_ASSOCALPHA);
    }
}

// Builds names such as RGBA8PlainStrips. The table is indexed by the value of FileMode, so its
// order must follow the enum. GoogleTest needs each name to be unique and accepts no spaces or
// hyphens, which also limits the names in kLayouts.
std::string RoundTripName(const testing::TestParamInfo<std::tuple<FileMode, int, LayoutCase>>& info)
{
    static const char* modes[] = {"Bitmap", "Indexed", "Grey", "GreyAlpha", "RGB", "RGBA", "CMYK", "CMYKA"};
    return std::string(modes[int(std::get<0>(info.param))]) + std::to_string(std::get<1>(info.param)) +
           std::get<2>(info.param).name;
}

// Six modes, two depths and five layouts make 60 tests.
INSTANTIATE_TEST_SUITE_P(EveryLayout, TiffRoundTrip,
                         testing::Combine(testing::Values(FileMode::Grey, FileMode::GreyAlpha, FileMode::RGB,
                                                          FileMode::RGBA, FileMode::CMYK, FileMode::CMYKA),
                                          testing::Values(8, 16), testing::ValuesIn(kLayouts)),
                         RoundTripName);

// Deflate strips compressed on several threads (the predictor and the ink applied here): libtiff
// reads back the samples of every strip.
TEST(TiffWrite, DeflateStripsFromSeveralThreadsReadBack)
{
    const std::string folder = fixtures::TempFolder("tiff-strips");
    for (const auto& [mode, depth] : {std::pair{FileMode::RGB, 8}, std::pair{FileMode::RGBA, 16},
                                      std::pair{FileMode::CMYK, 8}, std::pair{FileMode::GreyAlpha, 16}}) {
        FileImage image = fixtures::Pattern(300, 1500, mode, depth);
        image.metadata.tiffCompression = COMPRESSION_ADOBE_DEFLATE;
        WriteOurs(folder + "/ours.tif", image);
        EXPECT_LT(fixtures::TiffTag(folder + "/ours.tif", TIFFTAG_ROWSPERSTRIP), 1500 / 4) << depth;
        EXPECT_TRUE(SamePixels(image, filterhost::ReadTiff(folder + "/ours.tif"))) << depth;
    }
}

// A round trip alone would also pass if neither side inverted anything. The stored samples are
// therefore read raw first: host value 10 must be ink 245 in the file. Only then does the reader
// have to bring the host's values back.
TEST(TiffCmyk, InkIsInvertedOnTheWayInAndBackOnTheWayOut)
{
    FileImage image = fixtures::Pattern(3, 1, FileMode::CMYK, 8);
    // Three pixels of four inks. Both ends of the range and the middle pair 128 and 127, which
    // swap places under inversion, are included.
    const uint8_t host[12] = {255, 0, 10, 200, 1, 2, 3, 4, 128, 127, 250, 5};
    std::memcpy(image.pixels.get(), host, 12);
    const std::string folder = fixtures::TempFolder("tiff-cmyk");
    WriteOurs(folder + "/ours.tif", image);
    const std::vector<uint8_t> ink = fixtures::TiffRawSamples(folder + "/ours.tif");
    ASSERT_EQ(ink.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(ink[i], 255 - host[i]) << i; // 255 in the host's form is no ink
    EXPECT_EQ(fixtures::TiffTag(folder + "/ours.tif", TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_SEPARATED);
    EXPECT_TRUE(SamePixels(image, filterhost::ReadTiff(folder + "/ours.tif")));
}

// Checks the metadata after one reading and again after our writer and a second reading. A failure
// in the first pass of the loop points to the reader, one only in the second to the writer. The
// profile is nine arbitrary bytes, so it has to be carried without being interpreted, and the two
// resolutions differ so that swapped axes are noticed.
TEST(TiffMetadata, ProfileResolutionAndOrientationAreCarried)
{
    FileImage image = fixtures::Pattern(9, 7, FileMode::RGB, 16);
    image.metadata.iccProfile = {0, 1, 2, 3, 250, 251, 252, 253, 7};
    image.metadata.hasResolution = true;
    image.metadata.xResolution = 300;
    image.metadata.yResolution = 150;
    image.metadata.resolutionUnit = RESUNIT_CENTIMETER;
    image.metadata.orientation = ORIENTATION_RIGHTTOP;
    const std::string folder = fixtures::TempFolder("tiff-metadata");
    fixtures::WriteTiff(folder + "/direct.tif", image, {});
    const FileImage read = filterhost::ReadTiff(folder + "/direct.tif");
    WriteOurs(folder + "/ours.tif", read);
    const FileImage again = filterhost::ReadTiff(folder + "/ours.tif");
    for (const FileImage* m : {&read, &again}) {
        EXPECT_EQ(m->metadata.iccProfile, image.metadata.iccProfile);
        EXPECT_TRUE(m->metadata.hasResolution);
        EXPECT_EQ(m->metadata.xResolution, 300);
        EXPECT_EQ(m->metadata.yResolution, 150);
        EXPECT_EQ(m->metadata.resolutionUnit, RESUNIT_CENTIMETER);
        EXPECT_EQ(m->metadata.orientation, ORIENTATION_RIGHTTOP);
    }
}

// The Exif directory of a file as libtiff reads it: its exposure time and maker note.
struct ExifAsLibtiffReadsIt {
    std::string make;
    int orientation = 0;
    double exposure = 0;
    std::vector<uint8_t> makerNote;
    bool gps = false;
    int pages = 0;
};

ExifAsLibtiffReadsIt ReadExifWithLibtiff(const std::string& path)
{
    ExifAsLibtiffReadsIt r;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return r;
    r.pages = TIFFNumberOfDirectories(tiff);
    char* make = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_MAKE, &make))
        r.make = make;
    uint16_t orientation = 0;
    if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation))
        r.orientation = orientation;
    uint64_t exif = 0, gps = 0;
    r.gps = TIFFGetField(tiff, TIFFTAG_GPSIFD, &gps) && gps != 0;
    if (TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif) && TIFFReadEXIFDirectory(tiff, exif)) {
        const TIFFField* field = TIFFFindField(tiff, EXIFTAG_EXPOSURETIME, TIFF_ANY);
        if (field && TIFFFieldSetGetSize(field) == 8) {
            TIFFGetField(tiff, EXIFTAG_EXPOSURETIME, &r.exposure);
        } else {
            float exposure = 0;
            TIFFGetField(tiff, EXIFTAG_EXPOSURETIME, &exposure);
            r.exposure = exposure;
        }
        uint16_t count = 0;
        uint8_t* note = nullptr;
        if (TIFFGetField(tiff, EXIFTAG_MAKERNOTE, &count, &note))
            r.makerNote.assign(note, note + count);
    }
    TIFFClose(tiff);
    return r;
}

// A JPEG's Exif block goes into the TIFF file's own directories (the picture's tags in the image's,
// the Exif and GPS entries in directories of their own, which are no pages), comes back out of it
// in the same block form, and stays the same through a TIFF to TIFF run; on both ways of writing
// the strips (one, and several Deflate strips on threads).
TEST(TiffExif, AnExifBlockIsWrittenIntoTheFilesDirectoriesAndReadBack)
{
    const std::string folder = fixtures::TempFolder("tiff-exif");
    struct Case {
        int width, height, compression;
    };
    for (const Case c : {Case{9, 7, COMPRESSION_LZW}, Case{400, 400, COMPRESSION_ADOBE_DEFLATE}}) {
        SCOPED_TRACE(c.width);
        FileImage image = fixtures::Pattern(c.width, c.height, FileMode::RGB, 8);
        image.metadata.exif = fixtures::CameraExif(true);
        image.metadata.tiffCompression = c.compression;
        WriteOurs(folder + "/ours.tif", image);

        const ExifAsLibtiffReadsIt direct = ReadExifWithLibtiff(folder + "/ours.tif");
        EXPECT_EQ(direct.pages, 1);
        EXPECT_EQ(direct.make, "Camera maker");
        EXPECT_EQ(direct.orientation, ORIENTATION_RIGHTTOP) << "the Exif orientation on the image's directory";
        EXPECT_FLOAT_EQ(float(direct.exposure), 1.0f / 250); // libtiff keeps it as a float
        EXPECT_EQ(direct.makerNote, std::vector<uint8_t>({'M', 'a', 'k', 'e', 'r', 0, 'n', 'o', 't', 'e'}));
        EXPECT_TRUE(direct.gps);

        const FileImage read = filterhost::ReadTiff(folder + "/ours.tif");
        EXPECT_TRUE(SamePixels(image, read));
        EXPECT_EQ(read.metadata.orientation, ORIENTATION_RIGHTTOP);
        const filterhost::ExifBlock expected = filterhost::ParseExifBlock(image.metadata.exif);
        EXPECT_EQ(fixtures::ExifDifference(expected, filterhost::ParseExifBlock(read.metadata.exif)), "");

        WriteOurs(folder + "/again.tif", read);
        EXPECT_EQ(filterhost::ReadTiff(folder + "/again.tif").metadata.exif, read.metadata.exif);
    }
}

// A camera's TIFF as libtiff writes one (the Exif directory after the image's) is read into the block.
TEST(TiffExif, TheExifOfACamerasTiffIsRead)
{
    const std::string path = fixtures::TempFolder("tiff-camera") + "/camera.tif";
    fixtures::WriteCameraTiff(path, fixtures::Pattern(6, 5, FileMode::Grey, 8));
    const FileImage read = filterhost::ReadTiff(path);
    const filterhost::ExifBlock block = filterhost::ParseExifBlock(read.metadata.exif);

    fixtures::ExifMaker m(false);
    const uint32_t exif = m.Directory({fixtures::Rationals(0x829A, {1, 250}),
                                       {0x8827, filterhost::EXIF_SHORT, 1, {400}},
                                       fixtures::Text(0x9003, "2026:12:31 23:59:58")});
    const uint32_t gps = m.Directory({fixtures::Text(0x0001, "N"), fixtures::Rationals(0x0006, {247, 2})});
    m.First(m.Directory({fixtures::Text(0x010F, "Camera maker"),
                         {0x0112, filterhost::EXIF_SHORT, 1, {ORIENTATION_RIGHTTOP}},
                         fixtures::Pointer(0x8769, exif),
                         fixtures::Pointer(0x8825, gps)}));
    EXPECT_EQ(fixtures::ExifDifference(filterhost::ParseExifBlock(m.Payload()), block), "");
}

// A block that cannot be read is left out with a message naming the file and what is wrong, and
// entries that cannot go into a TIFF file's directories are counted; the image is written either way.
TEST(TiffExif, WhatCannotBeWrittenIsLeftOutWithAMessage)
{
    const std::string folder = fixtures::TempFolder("tiff-exif-damaged");
    auto exposureAsText = [] {
        fixtures::ExifMaker m(false);
        const uint32_t exif = m.Directory({fixtures::Text(0x829A, "1/250"), fixtures::Rationals(0x829D, {28, 10})});
        m.First(m.Directory({fixtures::Pointer(0x8769, exif)}));
        return m.Payload();
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> exif;
        const char* message;
        bool exifKept;
    };
    std::vector<uint8_t> not42 = fixtures::CameraExif(false);
    not42[8] = 41;
    std::vector<uint8_t> cut = fixtures::CameraExif(false);
    cut.resize(40);
    const Case cases[] = {
        {"Not42", not42, "the input's Exif data is damaged (its header lacks the TIFF number 42); it is left out",
         false},
        {"Cut", cut, "the input's Exif data is damaged (its first directory lies outside the block)", false},
        {"ExposureAsText", exposureAsText(), "1 of the input's Exif entries are left out", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileImage image = fixtures::Pattern(5, 4, FileMode::Grey, 8);
        image.metadata.exif = c.exif;
        testing::internal::CaptureStderr();
        WriteOurs(folder + "/out.tif", image);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(folder + "/out.tif: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        const FileImage read = filterhost::ReadTiff(folder + "/out.tif");
        EXPECT_TRUE(SamePixels(image, read));
        EXPECT_EQ(!read.metadata.exif.empty(), c.exifKept);
    }
}

// The metadata asks for JPEG, which loses detail; with Deflate in its place the samples must come
// back exactly.
TEST(TiffWrite, UnusualCompressionIsWrittenAsDeflate)
{
    FileImage image = fixtures::Pattern(5, 5, FileMode::Grey, 8);
    image.metadata.tiffCompression = COMPRESSION_JPEG;
    const std::string folder = fixtures::TempFolder("tiff-jpeg-compression");
    WriteOurs(folder + "/ours.tif", image);
    EXPECT_EQ(fixtures::TiffTag(folder + "/ours.tif", TIFFTAG_COMPRESSION), COMPRESSION_ADOBE_DEFLATE);
    EXPECT_TRUE(SamePixels(image, filterhost::ReadTiff(folder + "/ours.tif")));
}

// A one-strip 8-bit file written by libtiff, then one tag's inline value patched.
struct Ifd {
    // A complete TIFF file in little-endian order, the order in which both methods below read and
    // write it.
    std::vector<uint8_t> bytes;

    uint32_t Read32(size_t at) const
    {
        // Each byte is widened to uint32_t before shifting, since a byte of 0x80 or more shifted
        // by 24 would not fit a signed int.
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    }
    // Sets the value of a SHORT or LONG tag with one value; false when the tag is absent.
    bool Patch(uint16_t tag, uint32_t value)
    {
        // Bytes 4 to 7 of a TIFF header hold the offset of the first directory, which begins with
        // a 16-bit count of its entries.
        const uint32_t ifd = Read32(4);
        const uint16_t count = uint16_t(bytes[ifd] | bytes[ifd + 1] << 8);
        for (uint16_t i = 0; i < count; ++i) {
            // Entries are 12 bytes each: tag at 0, type at 2, value count at 4 and the value
            // itself at 8. Entry 2, for example, starts at ifd + 2 + 24. With more values than fit
            // in four bytes, the last field holds an offset instead, so only single-value tags may
            // be patched.
            const size_t entry = ifd + 2 + size_t(i) * 12;
            if ((bytes[entry] | bytes[entry + 1] << 8) != tag)
                continue;
            const int type = bytes[entry + 2] | bytes[entry + 3] << 8;
            // A SHORT uses the first two of the four value bytes. 60000, used for the huge sizes
            // below, still fits; of a value above 65535 only the low 16 bits would be stored.
            if (type == TIFF_SHORT) {
                bytes[entry + 8] = uint8_t(value);
                bytes[entry + 9] = uint8_t(value >> 8);
            } else {
                for (int b = 0; b < 4; ++b)
                    bytes[entry + 8 + b] = uint8_t(value >> (8 * b));
            }
            return true;
        }
        return false;
    }
};

// Writes an undamaged file and returns its bytes for patching. Each call empties and refills the
// same folder, which works because nothing uses the file once it has been read into memory.
Ifd MakeFile(FileMode mode, int depth, const fixtures::TiffLayout& layout, int size = 16)
{
    const std::string folder = fixtures::TempFolder("tiff-damaged");
    fixtures::WriteTiff(folder + "/good.tif", fixtures::Pattern(size, size, mode, depth), layout);
    return {fixtures::ReadFile(folder + "/good.tif")};
}

TEST(TiffRead, DamagedFilesAreRefusedNamingTheFile)
{
    const fixtures::TiffLayout oneStrip{COMPRESSION_NONE, 0, false, 16};
    const std::vector<uint8_t> good = MakeFile(FileMode::RGB, 8, oneStrip).bytes;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message; // a part of the message, or null
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "not a TIFF"});
    cases.push_back({"not a TIFF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "not a TIFF"});
    cases.push_back({"header only", {'I', 'I', 42, 0, 8, 0, 0, 0}, nullptr});
    // The pixel data sits before the directory: a cut inside it loses the directory too, a cut
    // inside the directory loses tags.
    for (size_t cut : {size_t(8), size_t(100), good.size() / 2, good.size() - 40, good.size() - 1})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), nullptr});

    auto patched = [&](uint16_t tag, uint32_t value, const fixtures::TiffLayout& layout,
                       FileMode mode = FileMode::RGB) {
        Ifd f = MakeFile(mode, 8, layout);
        EXPECT_TRUE(f.Patch(tag, value)) << tag;
        return f.bytes;
    };
    cases.push_back({"strip offset past the end", patched(TIFFTAG_STRIPOFFSETS, 1u << 30, oneStrip), nullptr});
    cases.push_back({"width beyond the sample counts", patched(TIFFTAG_IMAGEWIDTH, 1u << 30, oneStrip), nullptr});
    cases.push_back({"huge declared width", patched(TIFFTAG_IMAGEWIDTH, 60000, oneStrip), "declares 60000 x 16"});
    {
        Ifd tall = MakeFile(FileMode::RGB, 8, oneStrip);
        tall.Patch(TIFFTAG_IMAGELENGTH, 60000);
        tall.Patch(TIFFTAG_ROWSPERSTRIP, 60000);
        cases.push_back({"huge declared height", tall.bytes, "declares 16 x 60000"});
    }
    cases.push_back({"zero width", patched(TIFFTAG_IMAGEWIDTH, 0, oneStrip), nullptr});
    const fixtures::TiffLayout tiled{COMPRESSION_NONE, 16, false, 0};
    cases.push_back({"tile width 0", patched(TIFFTAG_TILEWIDTH, 0, tiled), nullptr});
    cases.push_back({"tile length 0", patched(TIFFTAG_TILELENGTH, 0, tiled), nullptr});
    cases.push_back({"tile past the end", patched(TIFFTAG_TILEOFFSETS, 1u << 30, tiled), nullptr});
    // A small Deflate file that claims to hold gigabytes: refused before anything is allocated.
    const fixtures::TiffLayout deflate{COMPRESSION_ADOBE_DEFLATE, 0, false, 16};
    {
        Ifd bomb = MakeFile(FileMode::RGB, 8, deflate);
        bomb.Patch(TIFFTAG_IMAGEWIDTH, 60000);
        bomb.Patch(TIFFTAG_IMAGELENGTH, 60000);
        bomb.Patch(TIFFTAG_ROWSPERSTRIP, 60000);
        cases.push_back({"decompression bomb", bomb.bytes, "declares 60000 x 60000"});
    }
    cases.push_back({"compressed strip cut short", patched(TIFFTAG_STRIPBYTECOUNTS, 10, deflate), nullptr});
    // Strips enough to be shared among threads: the first one is cut short.
    const fixtures::TiffLayout manyStrips{COMPRESSION_LZW, 0, false, 2};
    cases.push_back({"one of many strips cut short", patched(TIFFTAG_STRIPBYTECOUNTS, 3, manyStrips), nullptr});
    cases.push_back({"unknown compression", patched(TIFFTAG_COMPRESSION, 60000, oneStrip), nullptr});
    cases.push_back({"white is zero", patched(TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE, oneStrip, FileMode::Grey),
                     "0 as white"});
    cases.push_back({"unknown photometric", patched(TIFFTAG_PHOTOMETRIC, 99, oneStrip), "photometric"});
    cases.push_back({"too few samples", patched(TIFFTAG_SAMPLESPERPIXEL, 2, oneStrip), nullptr});

    for (const Case& c : cases) {
        try {
            filterhost::DecodeTiff(c.bytes.data(), c.bytes.size(), "damaged.tif");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const filterhost::HostError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("damaged.tif: ", 0), 0u) << c.what << ": " << message;
            if (c.message) {
                EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
            }
        }
    }
}

// Writes a single row of two 32-bit samples with libtiff directly. The depth alone would be reason
// enough to refuse it, so the message is checked for the words that name the sample format.
TEST(TiffRead, FloatingPointSamplesAreRefusedByName)
{
    const std::string folder = fixtures::TempFolder("tiff-float");
    TIFF* tiff = TIFFOpen((folder + "/float.tif").c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    // TIFFSetField is variadic and converts nothing, so the width and height, which it reads as
    // 32-bit unsigned, are passed as unsigned.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const float row[2] = {0.25f, 0.5f};
    TIFFWriteScanline(tiff, const_cast<float*>(row), 0, 0);
    TIFFClose(tiff);
    // The inner handler checks the message and throws again, because EXPECT_THROW has to see the
    // exception itself. If nothing is thrown, the handler never runs and EXPECT_THROW reports it.
    EXPECT_THROW(
        try { filterhost::ReadTiff(folder + "/float.tif"); } catch (const filterhost::HostError& e) {
            EXPECT_NE(std::string(e.what()).find("floating-point"), std::string::npos) << e.what();
            throw;
        },
        filterhost::HostError);
}

// Only the first page would reach the output: a file of several is refused, not cut short.
TEST(TiffRead, SeveralPagesAreRefusedRatherThanDropped)
{
    const std::string path = fixtures::TempFolder("tiff-pages") + "/pages.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    for (int page = 0; page < 3; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8u);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        uint8_t row[8] = {};
        TIFFWriteScanline(tiff, row, 0, 0);
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    try {
        filterhost::ReadTiff(path);
        FAIL() << "a three-page file was read";
    } catch (const filterhost::HostError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("has 3 pages"), std::string::npos) << e.what();
    }
}

// Read as a selection mask, 1-bit images (either photometric) and palettes of greys are grey: the
// same four pixels 0, 255, 0, 255 each way; a colour palette is refused.
TEST(TiffRead, AsAMaskOneBitAndPaletteGreysAreGrey)
{
    const std::string path = fixtures::TempFolder("tiff-mask") + "/m.tif";
    struct Case {
        uint16_t bits, photometric;
        uint8_t row[4];
        bool colourPalette;
    };
    std::vector<uint16_t> grey(256), red(256, 0);
    for (int i = 0; i < 256; ++i)
        grey[size_t(i)] = uint16_t(i * 257);
    red[1] = 65535;
    for (const Case c : {Case{1, PHOTOMETRIC_MINISBLACK, {0x50}, false}, Case{1, PHOTOMETRIC_MINISWHITE, {0xA0}, false},
                         Case{8, PHOTOMETRIC_PALETTE, {0, 255, 0, 255}, false},
                         Case{8, PHOTOMETRIC_PALETTE, {0, 255, 0, 255}, true}}) {
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4u);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.photometric);
        if (c.photometric == PHOTOMETRIC_PALETTE)
            TIFFSetField(tiff, TIFFTAG_COLORMAP, c.colourPalette ? red.data() : grey.data(), grey.data(), grey.data());
        uint8_t row[4];
        std::memcpy(row, c.row, sizeof row);
        TIFFWriteScanline(tiff, row, 0, 0);
        TIFFClose(tiff);
        if (c.colourPalette) {
            EXPECT_THROW(filterhost::ReadMaskImage(path), filterhost::HostError);
            continue;
        }
        const FileImage image = filterhost::ReadMaskImage(path);
        ASSERT_EQ(image.mode, FileMode::Grey) << c.bits << " " << c.photometric;
        const std::vector<uint8_t> pixels(image.pixels.get(), image.pixels.get() + 4);
        EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 255, 0, 255})) << c.bits << " " << c.photometric;
        EXPECT_EQ(filterhost::ReadTiff(path).mode, c.bits == 1 ? FileMode::Bitmap : FileMode::Indexed);
    }
}

// The reader reports these modes without handing over samples: the mode is set and `pixels` stays
// null. Both one-bit photometric values lead to Bitmap.
TEST(TiffRead, PaletteAndOneBitKeepTheirOwnModes)
{
    const std::string folder = fixtures::TempFolder("tiff-modes");
    struct Case {
        uint16_t bits, photometric;
        FileMode mode;
    };
    for (const Case c :
         {Case{8, PHOTOMETRIC_PALETTE, FileMode::Indexed}, Case{1, PHOTOMETRIC_MINISBLACK, FileMode::Bitmap},
          Case{1, PHOTOMETRIC_MINISWHITE, FileMode::Bitmap}}) {
        const std::string path = folder + "/m.tif";
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8u);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.photometric);
        // A palette for 8-bit indices needs 2^8 = 256 entries per colour. The same zero-filled
        // array serves for red, green and blue, since only the mode is checked.
        std::vector<uint16_t> map(256, 0);
        if (c.photometric == PHOTOMETRIC_PALETTE)
            TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
        // Eight bytes are enough for either depth: the palette row uses all of them, the one-bit
        // row only the first.
        uint8_t row[8] = {};
        TIFFWriteScanline(tiff, row, 0, 0);
        TIFFClose(tiff);
        const FileImage image = filterhost::ReadTiff(path);
        EXPECT_EQ(image.mode, c.mode);
        EXPECT_EQ(image.pixels, nullptr);
    }
}

// The four numbers multiply to 3.2 × 10^19, more than the 1.8 × 10^19 that 64 bits can hold, so a
// plain product would already have wrapped before any comparison with the memory size. The second
// call comes to 8,000,000 and shows that ordinary images pass.
TEST(ImageLimits, AnImageBeyondTheMachinesMemoryIsRefusedNamingItsSize)
{
    try {
        filterhost::CheckImageFitsMemory(2000000000u, 2000000000u, 4, 2, "big.tif");
        FAIL();
    } catch (const filterhost::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("big.tif: 2000000000 x 2000000000 pixels"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(filterhost::CheckImageFitsMemory(1000, 1000, 4, 2, "small.tif"));
}

} // namespace

namespace {

// JPEG changes the samples, so the reader's result is compared with the source within a tolerance.
// From then on the decoded image is the reference: written as Deflate, it has to come back
// exactly.
TEST(TiffRead, JpegCompressedYCbCrIsReadAsRgbAndWrittenAsDeflate)
{
    const std::string folder = fixtures::TempFolder("tiff-jpeg");
    const std::string path = folder + "/jpeg.tif";
    const int w = 32, h = 16;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // i / 3 is the pixel and i % 3 the channel, so each row is a ramp rising by 3 per column, with
    // the channels 30 apart. The largest value is 60 + 31 × 3 + 60 = 213, so nothing wraps.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(60 + (i / 3) % w * 3 + (i % 3) * 30); // smooth, so JPEG keeps it close
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // Lets the rows be passed as RGB while libtiff stores YCbCr. The tag belongs to the JPEG codec
    // and is known only once the compression has been set, so it has to come after that call.
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
    // Sixteen rows are the whole image in one strip. With libtiff's default 2 x 2 chroma
    // subsampling a JPEG block covers 16 rows, and the strip height has to be a multiple of that.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16u);
    for (int y = 0; y < h; ++y)
        TIFFWriteScanline(tiff, rgb.data() + size_t(y) * w * 3, uint32_t(y), 0);
    TIFFClose(tiff);

    const FileImage image = filterhost::ReadTiff(path);
    ASSERT_EQ(image.mode, FileMode::RGB);
    int most = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
        most = std::max(most, std::abs(int(image.pixels[i]) - int(rgb[i])));
    // The limit applies to the worst single sample, not the average. Mixed-up channels would be
    // about 30 apart and so could not pass.
    EXPECT_LE(most, 12);
    WriteOurs(folder + "/out.tif", image);
    EXPECT_EQ(fixtures::TiffTag(folder + "/out.tif", TIFFTAG_COMPRESSION), COMPRESSION_ADOBE_DEFLATE);
    EXPECT_TRUE(SamePixels(image, filterhost::ReadTiff(folder + "/out.tif")));
}

} // namespace
