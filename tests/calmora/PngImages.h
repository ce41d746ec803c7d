// Reading and writing 8-bit PNG files for the smoothing tests (libpng), and the PSNR of two images.
#pragma once

#include <string>

#include "common/CImg.h"

namespace calmora::test {

// Reads an 8-bit grey, grey+alpha, RGB or RGBA PNG into a CImg of 1 byte per sample with the file's
// channels. Returns false (and leaves the image empty) when the file cannot be read.
bool ReadPng(const std::string& path, CImg& image);
// Writes an 8-bit image of 1 to 4 channels; returns false on failure.
bool WritePng(const std::string& path, const CImg& image);
// Peak signal-to-noise ratio in dB over the first `channels` channels of two images of one size.
double Psnr(const CImg& a, const CImg& b, int channels);

} // namespace calmora::test
