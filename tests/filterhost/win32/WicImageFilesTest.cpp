// The Windows file layer's reading of TIFF files that it cannot write itself (CMYK, grey + alpha,
// 16-bit grey + alpha): uncompressed files made here, samples checked against what was stored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filterhost/HostError.h"
#include "filterhost/TiffFile.h"

namespace {

using filterhost::FileImage;
using filterhost::FileMode;

// An uncompressed little-endian TIFF of one strip: samples as given (16-bit ones as words).
std::vector<uint8_t> Tiff(int width, int height, int bits, int samples, int photometric, int extraSample,
                          const std::vector<uint16_t>& values)
{
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    const auto put16 = [&out](size_t at, uint32_t v) {
        out[at] = uint8_t(v);
        out[at + 1] = uint8_t(v >> 8);
    };
    const auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    const size_t pixelsAt = out.size();
    for (const uint16_t v : values) {
        out.push_back(uint8_t(v));
        if (bits == 16)
            out.push_back(uint8_t(v >> 8));
    }
    const size_t bitsAt = out.size();
    for (int s = 0; s < samples; ++s)
        out.insert(out.end(), {uint8_t(bits), 0});
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> entries = {{256, 3, 1, uint32_t(width)},
                                  {257, 3, 1, uint32_t(height)},
                                  {258, 3, uint32_t(samples), uint32_t(bitsAt)},
                                  {259, 3, 1, 1},
                                  {262, 3, 1, uint32_t(photometric)},
                                  {273, 4, 1, uint32_t(pixelsAt)},
                                  {277, 3, 1, uint32_t(samples)},
                                  {278, 3, 1, uint32_t(height)},
                                  {279, 4, 1, uint32_t(bitsAt - pixelsAt)},
                                  {284, 3, 1, 1}};
    if (extraSample)
        entries.push_back({338, 3, 1, uint32_t(extraSample)});
    if (out.size() % 2)
        out.push_back(0);
    put32(4, uint32_t(out.size()));
    const size_t directory = out.size();
    out.resize(directory + 2 + entries.size() * 12 + 4, 0);
    put16(directory, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = directory + 2 + i * 12;
        put16(at, entries[i].tag);
        put16(at + 2, entries[i].type);
        put32(at + 4, entries[i].count);
        if (entries[i].tag == 258 && samples <= 2) { // values that fit stand in the entry itself
            for (int s = 0; s < samples; ++s)
                put16(at + 8 + size_t(s) * 2, uint32_t(bits));
        } else if (entries[i].type == 3 && entries[i].count == 1) {
            put16(at + 8, entries[i].value);
        } else {
            put32(at + 8, entries[i].value);
        }
    }
    return out;
}

std::vector<uint16_t> Ramp(size_t count, int bits)
{
    std::vector<uint16_t> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = bits == 16 ? uint16_t(i * 2311 + 7) : uint16_t((i * 37 + 5) % 256);
    return values;
}

uint16_t SampleAt(const FileImage& image, size_t i)
{
    return image.depth == 16 ? reinterpret_cast<const uint16_t*>(image.pixels.get())[i] : image.pixels[i];
}

} // namespace

TEST(WicTiffReading, ModesTheWriterCannotMakeReadAsStored)
{
    struct Case {
        const char* name;
        int bits, samples, photometric, extraSample;
        FileMode mode;
    };
    const Case cases[] = {
        {"CMYK 8", 8, 4, 5, 0, FileMode::CMYK},
        {"CMYK 16", 16, 4, 5, 0, FileMode::CMYK},
        {"grey + alpha 8", 8, 2, 1, 2, FileMode::GreyAlpha},
        {"RGBA 16", 16, 4, 2, 2, FileMode::RGBA},
        {"grey 16", 16, 1, 1, 0, FileMode::Grey},
    };
    for (const Case& c : cases) {
        const int width = 5, height = 3;
        const std::vector<uint16_t> stored = Ramp(size_t(width * height * c.samples), c.bits);
        const std::vector<uint8_t> file = Tiff(width, height, c.bits, c.samples, c.photometric, c.extraSample, stored);
        const FileImage image = filterhost::DecodeTiff(file.data(), file.size(), c.name);
        ASSERT_EQ(image.mode, c.mode) << c.name;
        ASSERT_EQ(image.depth, c.bits) << c.name;
        const uint16_t full = c.bits == 16 ? 65535 : 255;
        for (size_t i = 0; i < stored.size(); ++i) {
            // CMYK ink is presented as a host has it: larger is lighter.
            const uint16_t expected = c.photometric == 5 ? uint16_t(full - stored[i]) : stored[i];
            ASSERT_EQ(SampleAt(image, i), expected) << c.name << ", sample " << i;
        }
    }
}

// Wine 8's imaging component does not read it: a clear refusal. One that does gives the samples.
TEST(WicTiffReading, SixteenBitGreyAndAlphaIsReadAsStoredOrRefusedNamingTheFile)
{
    const std::vector<uint16_t> stored = Ramp(16, 16);
    const std::vector<uint8_t> file = Tiff(4, 2, 16, 2, 1, 2, stored);
    try {
        const FileImage image = filterhost::DecodeTiff(file.data(), file.size(), "ga16.tif");
        ASSERT_EQ(image.mode, FileMode::GreyAlpha);
        for (size_t i = 0; i < stored.size(); ++i)
            ASSERT_EQ(SampleAt(image, i), stored[i]) << "sample " << i;
    } catch (const filterhost::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("ga16.tif: "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Windows imaging component"), std::string::npos) << e.what();
    }
}
