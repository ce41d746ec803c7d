// The unsharp mask proper: each sample moves away from its blurred value, brightening weaker near
// white and darkening weaker near black, differences up to the threshold left alone, and the
// strength weighted by the tone of the unsharpened pixel.
#pragma once

#include "acutix/SharpenParameters.h"

namespace acutix {

// Tone value of an unsharpened pixel (0 … 1): luminance weights on the first three stored
// channels for sources with 3 or 4 channels, else the mean of the source's own channels.
float ToneValue(const float* pixel, int sourceChannels);

// Strength factor for tone L: `shadow` up to 0.25, then linear through `midtone` at 0.5, `light`
// at 0.75 and `highlight` at 1.
float ToneWeight(float L, const SharpenParameters& p);

// One row of `width` pixels: `blurred` (the blurred row, 0 … 1) receives the sharpened samples of
// `original` (0 … 1), limited to 0 … 1. Pixels have `channels` floats, of which the first
// `sourceChannels` carry the source's data.
void CombineRow(const float* original, float* blurred, int width, int channels, int sourceChannels,
                const SharpenParameters& p);
// The same on 256-bit vectors, the same bits (PixelRowsAvx2.cpp); only for a processor with AVX2.
void CombineRowAvx2(const float* original, float* blurred, int width, int channels, int sourceChannels,
                    const SharpenParameters& p);

} // namespace acutix
