// Noise the way cameras make it, for the noise study: noise whose variance grows with the brightness
// (shot noise plus read noise), and the same picture saved as a JPEG file and read back.
#pragma once

#include <cstdint>

#include "common/CImg.h"

namespace noise_study {

// Seeded Gaussian noise of variance a·y + b at each clean sample y (0 … 255; Box-Muller on a
// Mersenne twister, so every platform draws the same), rounded and clipped to 0 … 255. Every
// channel on its own; a = 0 gives the study's noise of one σ.
CImg AddLevelNoise(const CImg& clean, double a, double b, uint32_t seed);

// The 8-bit grey or RGB image encoded by libjpeg at the quality given (colour as YCbCr 4:2:0, as
// cameras and phones write it) and decoded again.
CImg JpegRoundTrip(const CImg& image, int quality);

} // namespace noise_study
