// Small PNG files for the tests, written with libpng directly (not through the code under test),
// in any colour type, bit depth and interlacing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filterhost/FileImage.h"

namespace fixtures {

struct RawPng {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colourType = 0; // PNG_COLOR_TYPE_…
    bool interlaced = false;
    std::vector<uint8_t> rows;    // packed rows in the file's own byte order (16-bit big-endian)
    std::vector<uint8_t> palette; // RGB triples for palette images
};

std::vector<uint8_t> EncodeRaw(const RawPng& png);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// A deterministic image with samples spread over the whole range (16-bit: all low bits vary).
filterhost::FileImage Pattern(int width, int height, filterhost::FileMode mode, int depth, uint32_t seed = 1);
// Writes an image through libpng directly.
void WritePng(const std::string& path, const filterhost::FileImage& image);
// Same size, mode, depth and samples.
bool SamePixels(const filterhost::FileImage& a, const filterhost::FileImage& b);
// A fresh folder under the test temporary directory, removed with everything in it when the test
// process ends.
std::string TempFolder(const std::string& name);

} // namespace fixtures
