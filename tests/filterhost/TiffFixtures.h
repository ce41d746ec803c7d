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

// An 8-bit grey image as a camera's TIFF, written the way libtiff documents: the image's directory
// (make "Camera maker", orientation 6) first, then the Exif directory (exposure time 1/250, ISO 400,
// taken "2026:12:31 23:59:58") and the GPS directory (latitude "N", altitude 123.5) after it, and
// the image's directory read again to point at them.
void WriteCameraTiff(const std::string& path, const filterhost::FileImage& image);

// Reads a tag of a file with libtiff directly; -1 when it is absent.
long TiffTag(const std::string& path, int tag);
// The samples exactly as stored (ink for CMYK), interleaved, as libtiff decodes a strip file.
std::vector<uint8_t> TiffRawSamples(const std::string& path);

} // namespace fixtures
