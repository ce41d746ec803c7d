// Small TIFF files for the tests, written with libtiff directly (not through the code under test),
// in any layout: strips or tiles, interleaved or planar-separate, any compression.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filterhost/FileImage.h"

namespace fixtures {

struct TiffLayout {
    int compression = 1; // COMPRESSION_…
    int tileSize = 0;    // 0: strips
    bool separate = false;
    int rowsPerStrip = 4;
};

// CMYK images are written as ink (255 or 65535 minus the host's samples). The metadata's ICC
// profile, resolution and orientation are written too.
void WriteTiff(const std::string& path, const filterhost::FileImage& image, const TiffLayout& layout);

// Reads a tag of a file with libtiff directly; -1 when it is absent.
long TiffTag(const std::string& path, int tag);
// The samples exactly as stored (ink for CMYK), interleaved, as libtiff decodes a strip file.
std::vector<uint8_t> TiffRawSamples(const std::string& path);

} // namespace fixtures
