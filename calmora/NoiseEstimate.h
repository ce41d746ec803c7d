// Noise estimate: the standard deviation of additive white noise in an image, on the 0 … 255 scale
// whatever the image's depth, per channel and for all channels together.
//
// The finest diagonal detail d = (a − b − c + e) / 2 of every 2 × 2 cell cancels flat areas, ramps
// and edges along the rows or columns, and has the noise's own standard deviation. Its median
// absolute value, divided by 0.6745, is the classic robust estimate; texture and edges that survive
// the detail still raise it. So the image is cut into tiles, each tile gets its own robust
// estimate, and the result is a low quantile of the tiles' estimates, scaled so that pure noise
// reads true: noise is everywhere, texture and edges are not, so the quietest tiles see mostly
// noise. Cells holding a sample at the ends of the range are left out, since clipping squeezes
// the noise there.
#pragma once

#include <array>
#include <vector>

#include "common/CImg.h"

namespace calmora {

constexpr int kLevelBins = 8; // brightness bins of the noise level function

struct NoiseEstimate {
    std::vector<float> channels; // σ of each channel
    float combined = 0;          // σ of all the channels' samples together (root mean square)
    // How far the image's structure exceeds its noise at four times the finest scale: the σ that
    // white noise would need to give the median detail of 4 × 4 block means, over the result
    // (channels together). About 1 where the picture is smooth at that scale, more for texture and
    // edges; 0 when unknown (images under 8 × 8 pixels, or no noise).
    float detail = 0;
    // The noise seen across three scales: the median diagonal detail of the image and of its 2 × 2
    // and 4 × 4 block means. Noise halves from one scale to the next, texture changes by a factor
    // of its own (`scaleRatio`, as a ratio of variances), so the three give the noise apart from
    // texture at its own scale, which the tiles cannot tell from noise. 0 when the three do not
    // separate: images under 8 × 8 pixels, a ratio not above ¼ or no texture to speak of.
    float scaleSigma = 0;
    float scaleRatio = 0; // the mean over the channels; 0 when unknown

    // Camera noise grows with the brightness (shot noise), and JPEG files have lost the finest
    // scale of it. The noise level function: for each channel, σ in kLevelBins equal brightness
    // bins of the full scale (bin k holds the samples from k / kLevelBins of full scale on), from
    // the quiet tiles of that brightness as above; 0 where too few tiles were measured. For a JPEG
    // file that lost noise at the finest scale it is the noise before compression (see `jpeg`).
    std::vector<std::array<float, kLevelBins>> levels;
    float levelSigma = 0; // the level function over the image's own samples (root mean square)
    // σ of the level function's fit σ² = a y + b at ¾ of full scale over its σ at ¼ (1 when
    // unknown); brightnessDependent when it is clearly above 1.
    float levelRatio = 1;
    bool brightnessDependent = false;
    // The 8 × 8 block grid of JPEG: the mean |difference| of neighbouring samples across the
    // strongest of the eight grid phases over the others' median, the lower of rows and columns.
    float blockiness = 0;
    // The colour differences' finest scale over that of their 2 × 2 block means (1 for white noise
    // and grey images; JPEG's half-resolution colour lowers it).
    float colourFinestShare = 1;
    // How many of the 63 cosine frequencies of the 8 × 8 blocks have their coefficients on the
    // multiples of a quantizer's step (JPEG files show most of them, other pictures none).
    int jpegSteps = 0;
    // Any of the three above: the image looks like a JPEG file.
    bool jpegFile = false;
    // A JPEG file whose compression took noise from the finest scale (the finest scale's level
    // function shows less than 90 % of the noise before compression). The level function is then
    // the noise before compression, read from the share of the 8 × 8 blocks' coefficients that
    // JPEG rounded to zero (`jpegGrid`), or where no step can be read, measured on 2 × 2 block
    // means. A JPEG file that kept its noise at the finest scale is measured as one not compressed.
    bool jpeg = false;
    bool jpegGrid = false;
    // The level function's σ over the image at the finest scale over the same at the 2 × 2 block
    // means (1 for white noise; JPEG lowers it, and so does texture, which grows with the scale).
    float finestShare = 1;
};

// The level function's σ of `channel` at a sample value on the 0 … 255 scale: linear in σ²
// between the bins' centres, the nearest measured bin's beyond them; 0 without a level function.
float LevelAt(const NoiseEstimate& estimate, int channel, float value);

// Estimates the noise of the first `channels` channels (−1: all) of an 8- or 16-bit image whose
// full-scale value is maxValue (−1: 255 for 8 bits, 65535 for 16; the host's 16-bit scale passes
// 32768). Its parts run side by side on at most `threads` threads (0: one per processor); the
// estimate is the same on any number. Throws Exception for images smaller than 2 × 2 pixels or an
// unusable channel count.
NoiseEstimate EstimateNoise(const CImg& image, int channels = -1, int maxValue = -1, int threads = 0);

} // namespace calmora
