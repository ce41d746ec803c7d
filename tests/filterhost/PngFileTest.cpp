// The PNG reader and writer: every mode and depth survives a round trip sample for sample, the
// modes no filter takes keep their own mode, and damaged files give a message naming the file.
#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <zlib.h>

#include "PngFixtures.h"
#include "filterhost/HostError.h"
#include "filterhost/OutputFile.h"
#include "filterhost/PngFile.h"
#include "filterhost/PngImageData.h"
#include "filterhost/PngPreinflated.h"
#include "filterhost/PngRowFilter.h"
#include "filterhost/PngRowUnfilter.h"

namespace {

using filterhost::FileImage;
using filterhost::FileMode;
using fixtures::SamePixels;

struct ModeCase {
    FileMode mode;
    int depth;
};

class PngRoundTrip : public testing::TestWithParam<ModeCase> {};

// The two halves separate reader from writer. The first file never touches EncodePng, so a failure
// there lies in ReadPng; if only the second comparison fails, the writer is the place to look.
TEST_P(PngRoundTrip, WrittenAndReadBackUnchanged)
{
    const ModeCase c = GetParam();
    const FileImage image = fixtures::Pattern(7, 5, c.mode, c.depth);
    const std::string folder = fixtures::TempFolder("roundtrip");

    // Read what libpng wrote directly: the reader alone.
    fixtures::WritePng(folder + "/direct.png", image);
    EXPECT_TRUE(SamePixels(image, filterhost::ReadPng(folder + "/direct.png")));

    // Write through our writer, read back.
    {
        filterhost::OutputFile file(folder + "/ours.png");
        filterhost::EncodePng(image, 6, file.Stream(), file.Path());
        // Without Commit there would be no file at the target path to read back, and the enclosing
        // block ends the OutputFile's life before the read.
        file.Commit();
    }
    EXPECT_TRUE(SamePixels(image, filterhost::ReadPng(folder + "/ours.png")));
}

INSTANTIATE_TEST_SUITE_P(AllModes, PngRoundTrip,
                         testing::Values(ModeCase{FileMode::Grey, 8}, ModeCase{FileMode::Grey, 16},
                                         ModeCase{FileMode::GreyAlpha, 8}, ModeCase{FileMode::GreyAlpha, 16},
                                         ModeCase{FileMode::RGB, 8}, ModeCase{FileMode::RGB, 16},
                                         ModeCase{FileMode::RGBA, 8}, ModeCase{FileMode::RGBA, 16}));

// The image data is deflated in bands on several threads: the bands must form one zlib stream with
// the right check value, whose rows libpng reads back as the image, at every level (ISA-L's levels
// 1 … 3, zlib's others).
TEST(PngWrite, BandsFromSeveralThreadsFormOneStream)
{
    const std::string folder = fixtures::TempFolder("bands");
    for (const ModeCase c : {ModeCase{FileMode::RGB, 8}, ModeCase{FileMode::RGBA, 16}}) {
        const FileImage image = fixtures::Pattern(300, 700, c.mode, c.depth);
        filterhost::PngRows rows;
        rows.pixels = image.pixels.get();
        rows.stride = rows.rowBytes = image.RowBytes();
        rows.height = image.height;
        rows.bytesPerPixel = image.Channels() * image.BytesPerSample();
        rows.swapBytes = c.depth == 16;
        for (int level : {0, 1, 2, 3, 6, 9}) {
            SCOPED_TRACE(testing::Message() << c.depth << "-bit, level " << level);
            const std::vector<std::vector<uint8_t>> pieces = filterhost::DeflatePngRows(rows, level, 4);
            EXPECT_GT(pieces.size(), 2u);
            std::vector<uint8_t> stream;
            for (const std::vector<uint8_t>& piece : pieces)
                stream.insert(stream.end(), piece.begin(), piece.end());
            const size_t filteredBytes = (image.RowBytes() + 1) * size_t(image.height);
            std::vector<uint8_t> inflated(filteredBytes + 1);
            uLongf length = uLongf(inflated.size());
            ASSERT_EQ(uncompress(inflated.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
            EXPECT_EQ(length, filteredBytes);

            const std::string path = folder + "/level" + std::to_string(level) + ".png";
            {
                filterhost::OutputFile file(path);
                filterhost::EncodePng(image, level, file.Stream(), file.Path());
                file.Commit();
            }
            EXPECT_TRUE(SamePixels(image, filterhost::ReadPng(path)));
        }
    }
}

// The filter of a row chosen one byte at a time: the smallest sum of the filtered bytes' magnitudes
// read as signed, the first of equal sums.
std::vector<uint8_t> ReferenceFiltered(const std::vector<uint8_t>& row, const std::vector<uint8_t>& above, size_t bpp)
{
    const size_t n = row.size();
    std::vector<std::vector<uint8_t>> candidates(5, std::vector<uint8_t>(n + 1));
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0, x = row[i];
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        const int predictions[5] = {0, a, b, (a + b) / 2, paeth};
        for (size_t f = 0; f < 5; ++f)
            candidates[f][i + 1] = static_cast<uint8_t>(x - predictions[f]);
    }
    size_t best = 0;
    long bestSum = -1;
    for (size_t f = 0; f < 5; ++f) {
        candidates[f][0] = static_cast<uint8_t>(f);
        long sum = 0;
        for (size_t i = 1; i <= n; ++i)
            sum += candidates[f][i] < 128 ? candidates[f][i] : 256 - candidates[f][i];
        if (bestSum < 0 || sum < bestSum) {
            bestSum = sum;
            best = f;
        }
    }
    return candidates[best];
}

// Rows of every pixel size and of lengths around the sixteen bytes filtered at once, with samples
// at random, in runs (equal sums: the first filter must win) and at the extremes (the Paeth
// distances' largest values, bytes of -128): each filtered row as the byte-by-byte choice makes it.
TEST(PngWrite, RowFiltersChosenAsByteByByte)
{
    std::mt19937 random(7);
    for (size_t bpp : {1, 2, 3, 4, 6, 8}) {
        for (size_t pixels : {1, 2, 5, 6, 11, 16, 17, 40}) {
            const size_t n = bpp * pixels;
            filterhost::PngRowFilter filter(n, int(bpp));
            std::vector<uint8_t> above(n, 0), out(n + 1);
            for (int kind = 0; kind < 12; ++kind) {
                SCOPED_TRACE(testing::Message() << bpp << " bytes a pixel, " << pixels << " pixels, row " << kind);
                std::vector<uint8_t> row(n);
                for (size_t i = 0; i < n; ++i)
                    row[i] = kind % 4 == 0   ? uint8_t(random())
                             : kind % 4 == 1 ? uint8_t(kind * 9)
                             : kind % 4 == 2 ? uint8_t(random() % 2 ? 255 : 0)
                                             : uint8_t(128 + random() % 3);
                std::copy(row.begin(), row.end(), filter.Row());
                filter.Filter(out.data());
                EXPECT_EQ(out, ReferenceFiltered(row, above, bpp));
                above = row;
            }
        }
    }
}

TEST(PngWrite, AnInterruptionStopsTheWriteNamingTheFile)
{
    const FileImage image = fixtures::Pattern(40, 30, FileMode::RGB, 8);
    const std::string path = fixtures::TempFolder("stop") + "/out.png";
    filterhost::OutputFile file(path);
    try {
        filterhost::EncodePng(image, 3, file.Stream(), "out.png", [] { return true; });
        FAIL() << "written";
    } catch (const filterhost::HostError& e) {
        EXPECT_STREQ(e.what(), "out.png: interrupted");
    }
}

// The image data goes to the file band by band while later bands are still deflated: a write that
// fails stops them all and names the file, at the first band as at a later one.
TEST(PngWrite, AFailedWriteStopsTheBandsAndNamesTheFile)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const FileImage image = fixtures::Pattern(300, 2000, FileMode::RGB, 8);
    for (const bool unbuffered : {true, false}) {
        SCOPED_TRACE(unbuffered);
        std::FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        if (unbuffered)
            std::setvbuf(full, nullptr, _IONBF, 0); // fails at the signature already
        try {
            filterhost::EncodePng(image, 2, full, "full.png");
            ADD_FAILURE() << "written";
        } catch (const filterhost::HostError& e) {
            EXPECT_EQ(std::string(e.what()), "full.png: " + std::string(std::strerror(ENOSPC)));
        }
        std::fclose(full);
    }
}

// The decoded samples must be native uint16_t values. If the bytes were taken over unswapped on a
// little-endian machine, the first sample would read 0x3412 and the second 0x01ff.
TEST(PngRead, SixteenBitSamplesKeepTheirByteOrder)
{
    fixtures::RawPng raw;
    raw.width = 2;
    raw.height = 1;
    raw.bitDepth = 16;
    raw.colourType = PNG_COLOR_TYPE_GRAY;
    raw.rows = {0x12, 0x34, 0xff, 0x01}; // big-endian in the file
    const std::vector<uint8_t> bytes = fixtures::EncodeRaw(raw);
    const FileImage image = filterhost::DecodePng(bytes.data(), bytes.size(), "x.png");
    const auto* samples = reinterpret_cast<const uint16_t*>(image.pixels.get());
    EXPECT_EQ(samples[0], 0x1234);
    EXPECT_EQ(samples[1], 0xff01);
}

TEST(PngRead, PaletteAndOneBitKeepTheirOwnModes)
{
    fixtures::RawPng palette;
    palette.width = 4;
    palette.height = 2;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    // Eight indices for 4 x 2 pixels, all 1, which is a valid index because the palette below
    // holds two colours.
    palette.rows.assign(8, 1);
    palette.palette = {0, 0, 0, 255, 255, 255};
    auto bytes = fixtures::EncodeRaw(palette);
    FileImage image = filterhost::DecodePng(bytes.data(), bytes.size(), "p.png");
    EXPECT_EQ(image.mode, FileMode::Indexed);
    EXPECT_EQ(image.depth, 8);

    fixtures::RawPng bitmap;
    bitmap.width = 9;
    bitmap.height = 2;
    bitmap.bitDepth = 1;
    bitmap.colourType = PNG_COLOR_TYPE_GRAY;
    // Nine one-bit pixels need two bytes per row, so two rows take four bytes.
    bitmap.rows.assign(4, 0xaa);
    bytes = fixtures::EncodeRaw(bitmap);
    image = filterhost::DecodePng(bytes.data(), bytes.size(), "b.png");
    EXPECT_EQ(image.mode, FileMode::Bitmap);
    EXPECT_EQ(image.depth, 1);
}

// The rows are supplied in plain top-to-bottom order and libpng splits them into the Adam7 passes.
// At 9 x 9 the image is larger than the 8 x 8 Adam7 cell, so each pass has pixels and the pattern
// starts to repeat. The largest sample, 80 × 3 = 240, still fits a byte, so each position has its
// own value and a misplaced pixel is noticed.
TEST(PngRead, InterlacedAndTwoBitGreyAreDecoded)
{
    fixtures::RawPng raw;
    raw.width = 9;
    raw.height = 9;
    raw.colourType = PNG_COLOR_TYPE_GRAY;
    raw.interlaced = true;
    for (int i = 0; i < 81; ++i)
        raw.rows.push_back(static_cast<uint8_t>(i * 3));
    auto bytes = fixtures::EncodeRaw(raw);
    FileImage image = filterhost::DecodePng(bytes.data(), bytes.size(), "i.png");
    ASSERT_EQ(image.mode, FileMode::Grey);
    for (int i = 0; i < 81; ++i)
        ASSERT_EQ(image.pixels[i], i * 3) << i;

    fixtures::RawPng twoBit;
    twoBit.width = 4;
    twoBit.height = 1;
    twoBit.bitDepth = 2;
    twoBit.colourType = PNG_COLOR_TYPE_GRAY;
    twoBit.rows = {0x1b}; // 0, 1, 2, 3
    bytes = fixtures::EncodeRaw(twoBit);
    image = filterhost::DecodePng(bytes.data(), bytes.size(), "g.png");
    // Checked with ASSERT because the lines below index one byte per pixel; with packed two-bit
    // samples the whole row would be a single byte. Expansion multiplies by 85, so 1 becomes 85
    // and 3 becomes 255.
    ASSERT_EQ(image.depth, 8);
    EXPECT_EQ(image.pixels[0], 0);
    EXPECT_EQ(image.pixels[1], 85);
    EXPECT_EQ(image.pixels[3], 255);
}

// A valid header chunk for any size, with its CRC, so that only the size is absurd.
std::vector<uint8_t> HeaderOnly(uint32_t width, uint32_t height)
{
    // The eight signature bytes, then the IHDR chunk's big-endian length 13 and its type. The 13
    // data bytes are the two sizes pushed next and five single-byte fields.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<uint8_t>(v >> shift));
    // Bit depth 8, colour type 2, then compression, filter and interlace methods, all 0.
    for (uint8_t b : {8, 2, 0, 0, 0}) // 8-bit RGB
        png.push_back(b);
    // A PNG chunk's CRC covers its type and data but not its length. The type starts at 12, after
    // 8 signature and 4 length bytes, and 4 + 13 = 17 bytes are summed.
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(static_cast<uint8_t>(crc >> shift));
    return png;
}

// Starts from one good file and derives the damaged ones from it, so that each case differs from a
// readable PNG in a known way. Any exception other than HostError leaves the loop and fails the
// test.
TEST(PngRead, DamagedFilesAreRefusedNamingTheFile)
{
    const FileImage image = fixtures::Pattern(16, 16, FileMode::RGB, 8);
    fixtures::RawPng raw;
    raw.width = 16;
    raw.height = 16;
    raw.colourType = PNG_COLOR_TYPE_RGB;
    raw.rows.assign(image.pixels.get(), image.pixels.get() + image.ByteCount());
    const std::vector<uint8_t> good = fixtures::EncodeRaw(raw);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // An empty vector's data() may be null, so the decoder gets length 0 with a pointer it must
    // not read.
    cases.push_back({"empty", {}});
    cases.push_back({"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}});
    // 8 keeps just the signature, 20 ends inside IHDR after the width, and 40 ends inside the
    // header of the chunk after IHDR, which closes at byte 33. The last cut drops one byte of the
    // final chunk's CRC.
    for (size_t cut : {size_t(8), size_t(20), size_t(40), good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(cut))});
    std::vector<uint8_t> flipped = good;
    flipped[good.size() / 2] ^= 0x40; // inside the pixel data: a CRC or inflate error
    cases.push_back({"corrupt data", flipped});
    // At three bytes per pixel this declares 3,000,000,000,000 bytes of samples, while the file
    // stops right after its header.
    cases.push_back({"huge declared size", HeaderOnly(1000000, 1000000)});
    cases.push_back({"zero width", HeaderOnly(0, 10)});

    for (const Case& c : cases) {
        try {
            filterhost::DecodePng(c.bytes.data(), c.bytes.size(), "damaged.png");
            // ADD_FAILURE records the case and goes on, so one accepted file does not hide the
            // results of the others.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const filterhost::HostError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("damaged.png: ", 0), 0u) << c.what << ": " << e.what();
        }
    }
}

// Files whose image data is inflated ahead of libpng (every chunk sound, 8 or 16 bits, not
// interlaced, the stream exactly the rows, every filter known) come out as libpng alone reads
// them; the others are left to libpng as they are (and it refuses the damaged ones).
TEST(PngRead, ImageDataInflatedAheadOnlyWhereTheFileAllows)
{
    const std::string folder = fixtures::TempFolder("preinflated");
    auto ours = [&](const FileImage& image, int level) {
        const std::string path = folder + "/ours.png";
        filterhost::OutputFile file(path);
        filterhost::EncodePng(image, level, file.Stream(), path);
        file.Commit();
        return fixtures::ReadFile(path);
    };
    auto libpngs = [&](const FileImage& image) {
        fixtures::WritePng(folder + "/direct.png", image);
        return fixtures::ReadFile(folder + "/direct.png");
    };
    const FileImage rgb = fixtures::Pattern(300, 700, FileMode::RGB, 8);
    const FileImage rgba16 = fixtures::Pattern(90, 60, FileMode::RGBA, 16);
    const FileImage grey = fixtures::Pattern(31, 17, FileMode::Grey, 8);
    fixtures::RawPng interlaced;
    interlaced.width = 9;
    interlaced.height = 9;
    interlaced.colourType = PNG_COLOR_TYPE_GRAY;
    interlaced.interlaced = true;
    interlaced.rows.assign(grey.pixels.get(), grey.pixels.get() + 81);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ahead;
        const uint8_t* pixels; // the samples expected
        size_t count;
    };
    auto of = [](const FileImage& image) { return std::make_pair(image.pixels.get(), image.ByteCount()); };
    std::vector<Case> cases = {
        {"ours, bands in several IDAT chunks", ours(rgb, 2), true, of(rgb).first, of(rgb).second},
        {"libpng's, many small IDAT chunks", libpngs(rgb), true, of(rgb).first, of(rgb).second},
        {"16-bit with alpha", ours(rgba16, 6), true, of(rgba16).first, of(rgba16).second},
        {"stored blocks", ours(grey, 0), true, of(grey).first, of(grey).second},
        {"interlaced", fixtures::EncodeRaw(interlaced), false, interlaced.rows.data(), interlaced.rows.size()},
    };
    std::vector<uint8_t> badCrc = cases[2].bytes;
    badCrc[badCrc.size() - 13] ^= 1; // the last IDAT chunk's CRC, before IEND
    cases.push_back({"an IDAT chunk's CRC wrong", badCrc, false, nullptr, 0});
    // Large enough to be inflated on a thread of its own while the rows are unfiltered.
    const FileImage large = fixtures::Pattern(1300, 1100, FileMode::RGB, 8);
    cases.push_back({"large, ours", ours(large, 2), true, of(large).first, of(large).second});
    cases.push_back({"large, libpng's", libpngs(large), true, of(large).first, of(large).second});
    // Hand-made image data, every chunk's CRC right: rows with filter byte 0, deflated by zlib.
    std::vector<uint8_t> filtered;
    for (int y = 0; y < large.height; ++y) {
        filtered.push_back(0);
        filtered.insert(filtered.end(), large.Row(y), large.Row(y) + large.RowBytes());
    }
    auto file = [&](std::vector<uint8_t> rows, size_t cut) {
        std::vector<uint8_t> stream(compressBound(uLong(rows.size())));
        uLongf length = uLongf(stream.size());
        compress2(stream.data(), &length, rows.data(), uLong(rows.size()), 1);
        stream.resize(length - cut);
        std::vector<uint8_t> png = HeaderOnly(uint32_t(large.width), uint32_t(large.height));
        for (const auto& [type, data] :
             {std::make_pair("IDAT", stream), std::make_pair("IEND", std::vector<uint8_t>())}) {
            for (int shift = 24; shift >= 0; shift -= 8)
                png.push_back(uint8_t(data.size() >> shift));
            const size_t at = png.size();
            png.insert(png.end(), type, type + 4);
            png.insert(png.end(), data.begin(), data.end());
            const uLong crc = crc32(0, png.data() + at, uInt(png.size() - at));
            for (int shift = 24; shift >= 0; shift -= 8)
                png.push_back(uint8_t(crc >> shift));
        }
        return png;
    };
    cases.push_back({"large, hand-made", file(filtered, 0), true, of(large).first, of(large).second});
    std::vector<uint8_t> unknownFilter = filtered;
    unknownFilter[(large.RowBytes() + 1) * 1000] = 5;
    cases.push_back({"large, a row's filter unknown", file(unknownFilter, 0), false, nullptr, 0});
    cases.push_back({"large, the stream cut short", file(filtered, 100), false, nullptr, 0});
    std::vector<uint8_t> longer = filtered;
    longer.insert(longer.end(), 200, 0);
    // libpng reads the rows and lets the rest go.
    cases.push_back({"large, the stream too long", file(longer, 0), false, of(large).first, of(large).second});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filterhost::PngPreinflated(c.bytes.data(), c.bytes.size(), uint64_t(1) << 40, true).Ready(), c.ahead);
        // Stopped, the image data is left to libpng (which asks again).
        EXPECT_FALSE(filterhost::PngPreinflated(c.bytes.data(), c.bytes.size(), uint64_t(1) << 40, true, [] {
                         return true;
                     }).Ready());
        try {
            const FileImage read = filterhost::DecodePng(c.bytes.data(), c.bytes.size(), "in.png");
            ASSERT_NE(c.pixels, nullptr) << "accepted";
            ASSERT_EQ(read.ByteCount(), c.count);
            EXPECT_EQ(0, std::memcmp(read.pixels.get(), c.pixels, c.count));
        } catch (const filterhost::HostError& e) {
            EXPECT_EQ(c.pixels, nullptr) << e.what(); // libpng's own refusal of the damaged file
            EXPECT_EQ(std::string(e.what()).rfind("in.png: ", 0), 0u);
        }
    }
}

// Rows filtered with each filter in turn (every pixel size, lengths around a vector's, samples at
// random and at the extremes), unfiltered in place: the image's rows, 16-bit samples turned round.
TEST(PngRead, RowsUnfilteredInPlaceWhateverTheirFilter)
{
    std::mt19937 random(11);
    for (const bool swap : {false, true}) {
        for (size_t bpp : {1, 2, 3, 4, 6, 8}) {
            if (swap && bpp % 2 != 0)
                continue;
            for (size_t pixels : {1, 2, 7, 16, 23}) {
                SCOPED_TRACE(testing::Message() << bpp << " bytes a pixel, " << pixels << " pixels, swap " << swap);
                const size_t n = bpp * pixels;
                const int height = 15; // every filter three times, first on the first row
                std::vector<uint8_t> image(n * height), data((n + 1) * height + 16);
                for (size_t i = 0; i < image.size(); ++i)
                    image[i] = (i / n) % 3 == 2 ? uint8_t(random() % 2 ? 255 : 0) : uint8_t(random());
                for (int y = 0; y < height; ++y) {
                    const uint8_t* row = image.data() + size_t(y) * n;
                    const uint8_t* above = y > 0 ? row - n : nullptr;
                    uint8_t* out = data.data() + size_t(y) * (n + 1);
                    out[0] = uint8_t(y % 5);
                    for (size_t i = 0; i < n; ++i) {
                        const int a = i >= bpp ? row[i - bpp] : 0, b = above ? above[i] : 0,
                                  c = above && i >= bpp ? above[i - bpp] : 0;
                        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                        const int predictions[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
                        out[1 + i] = uint8_t(row[i] - predictions[y % 5]);
                    }
                }
                ASSERT_TRUE(filterhost::PngFilterBytesValid(data.data(), n, height));
                ASSERT_TRUE(filterhost::UnfilterPngRows(data.data(), n, height, int(bpp), swap));
                if (swap)
                    for (size_t i = 0; i + 1 < image.size(); i += 2)
                        std::swap(image[i], image[i + 1]);
                EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + long(image.size())), image);
            }
        }
    }
    std::vector<uint8_t> unknownFilter(3 * 5 + 16, 0);
    unknownFilter[2 * 5] = 5;
    EXPECT_FALSE(filterhost::PngFilterBytesValid(unknownFilter.data(), 4, 3));
}

TEST(PngRead, MissingFileNamesIt)
{
    try {
        filterhost::ReadPng("/nonexistent/in.png");
        FAIL();
    } catch (const filterhost::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/in.png"), std::string::npos);
    }
}

// The first OutputFile goes out of scope without Commit, and the folder must then be empty.
// WriteFileAtomically does publish its file, and counting exactly one entry afterwards shows that
// its temporary file is gone as well.
TEST(OutputFile, NothingAppearsUnlessCommitted)
{
    const std::string folder = fixtures::TempFolder("output");
    {
        filterhost::OutputFile file(folder + "/out.png");
        // Something is written first, so dropping the file has real content to discard.
        std::fputs("partial", file.Stream());
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder)); // neither the target nor the temporary file
    filterhost::WriteFileAtomically(folder + "/out.txt", "done");
    EXPECT_EQ(fixtures::ReadFile(folder + "/out.txt").size(), 4u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

} // namespace

namespace {

// An ICC profile libpng accepts for an RGB image: a header, an empty tag table and filler bytes
// (libpng's reader drops profiles that compress to very little).
std::vector<uint8_t> MinimalRgbProfile()
{
    std::vector<uint8_t> p(512, 0);
    // Filler starts at 132: the ICC header takes 128 bytes, and the next four hold the tag count,
    // which stays 0.
    for (size_t i = 132; i < p.size(); ++i)
        p[i] = uint8_t(i * 7);
    // ICC numbers are big-endian, so the highest byte goes first.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    // The profile states its own length, here 512, and it has to match the size of the data.
    put32(0, uint32_t(p.size()));
    put32(8, 0x02100000); // version 2.1
    // Four signatures at fixed header offsets: device class (display), colour space, connection
    // space and the ICC file mark. The colour space has to agree with the image, so this profile
    // suits RGB images and not grey ones.
    std::memcpy(&p[12], "mntr", 4);
    std::memcpy(&p[16], "RGB ", 4);
    std::memcpy(&p[20], "XYZ ", 4);
    std::memcpy(&p[36], "acsp", 4);
    // The illuminant is stored as 16.16 fixed point: 0xF6D6 / 65536 = 0.9642 for X, 1.0 for Y and
    // 0xD32D / 65536 = 0.8249 for Z.
    put32(68, 0x0000F6D6); // the D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    return p;
}

TEST(PngMetadata, ProfileDensityAndExifAreCarried)
{
    FileImage image = fixtures::Pattern(6, 4, FileMode::RGB, 8);
    image.metadata.iccProfile = MinimalRgbProfile();
    // As a JPEG's APP1 holds it: "Exif\0\0", then a TIFF stream (here a header and an empty IFD).
    image.metadata.exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    image.metadata.hasResolution = true;
    image.metadata.xResolution = 100; // per centimetre: 10000 per metre in the chunk
    image.metadata.yResolution = 50;
    image.metadata.resolutionUnit = 3;
    const std::string folder = fixtures::TempFolder("png-metadata");
    {
        filterhost::OutputFile file(folder + "/m.png");
        filterhost::EncodePng(image, 6, file.Stream(), file.Path());
        file.Commit();
    }
    const FileImage read = filterhost::ReadPng(folder + "/m.png");
    EXPECT_EQ(read.metadata.iccProfile, image.metadata.iccProfile);
    EXPECT_EQ(read.metadata.exif, image.metadata.exif);
    EXPECT_TRUE(read.metadata.hasResolution);
    EXPECT_EQ(read.metadata.xResolution, 100);
    EXPECT_EQ(read.metadata.yResolution, 50);
    EXPECT_EQ(read.metadata.resolutionUnit, 3);
}

} // namespace
