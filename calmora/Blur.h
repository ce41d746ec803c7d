// Separable blurs of a CImgF used by the tensor preparation: a recursive (Deriche order-0) Gaussian,
// a box filter of real-valued width, and the initial box-Gaussian (three box passes per axis).
// All work in place, in single precision, on every channel independently; each row (axis 'x') or
// column (axis 'y') is an independent one-dimensional signal, a "line".
//
// Threading: the whole-image forms run on the calling thread. The line-range forms let several
// threads share one pass: every line is computed on its own with the same arithmetic, so any split
// of [0, BlurLineCount) among threads gives the same bits. Threads must work on disjoint line ranges
// of the same pass and meet (Sync) before the next pass starts.
//
// Four-channel images whose stride is a multiple of 4 take a 128-bit path (one pixel = one vector)
// with the same operation order as the per-channel path, so both give identical results. `simd`
// picks the vector width of the column passes (a path the processor cannot run falls back to the
// baseline); every width gives the same bits.
#pragma once

#include <atomic>

#include "common/CImgF.h"
#include "common/SimdPath.h"

namespace calmora {

// Number of lines along an axis: the image's height for 'x' (rows), its width for 'y' (columns).
// Throws Exception for an axis other than 'x' or 'y'.
int BlurLineCount(const CImgF& image, char axis);

// Recursive Gaussian along the axis. Does nothing for an empty image or σ below 0.1.
// Throws Exception for an invalid axis, a σ that is not a number, or one so large (beyond about
// 1500) that the single-precision coefficients break down.
void RecursiveGaussian(CImgF& image, char axis, float sigma, SimdPath simd = SimdPath::Baseline);
// The same for lines [firstLine, firstLine + lineCount) only; the range must lie within
// 0 … BlurLineCount(image, axis). One scratch allocation per call.
void RecursiveGaussianLines(CImgF& image, char axis, float sigma, int firstLine, int lineCount,
                            SimdPath simd = SimdPath::Baseline);

// Box average of real width w along the axis (running sum: cost independent of w). Widths of 1 and
// below leave the image unchanged. Throws Exception for an invalid axis or a width that is not
// above 0 or absurdly large (above 2^24).
void BoxBlur(CImgF& image, char axis, float width, SimdPath simd = SimdPath::Baseline);
void BoxBlurLines(CImgF& image, char axis, float width, int firstLine, int lineCount,
                  SimdPath simd = SimdPath::Baseline);

// The pieces of BoxGaussian, so that its steps can be shared among threads:
//   w = BoxGaussianWidth(σ); pad = BoxGaussianPad(w);
//   BoxGaussianResizePadded(image, padded, pad);                  (one thread)
//   BoxGaussianFillPadded(image, padded, pad, rows …)             (rows of the padded image)
//   BoxBlurLines(padded, 'x', w, …) × 3, BoxBlurLines(padded, 'y', w, …) × 3
//   BoxGaussianCopyBack(padded, image, pad, rows …)               (rows of the image)
//
// Box width for σ, interpolated in the fixed table (extrapolated along its last pair above 25.15).
// Throws Exception for a σ that is not finite.
float BoxGaussianWidth(float sigma);
// Padding in pixels on each side: 3 · ⌈w⌉. Throws Exception when it is absurdly large.
int BoxGaussianPad(float width);
// Sizes the padded image: (W + 2·pad) × (H + 2·pad) pixels, the image's channels, default stride.
// Throws Exception when that size does not fit.
void BoxGaussianResizePadded(const CImgF& image, CImgF& padded, int pad);
// Fills rows [firstRow, firstRow + rowCount) of the padded image: the image at (pad, pad), every
// padding pixel replicating the nearest image pixel.
void BoxGaussianFillPadded(const CImgF& image, CImgF& padded, int pad, int firstRow, int rowCount);
// Copies the blurred interior back into rows [firstRow, firstRow + rowCount) of the image.
void BoxGaussianCopyBack(const CImgF& padded, CImgF& image, int pad, int firstRow, int rowCount);

// The initial blur: the pieces above on the calling thread. After each of the six box passes a
// set abort flag prints "cancelled\n" and returns with the image unchanged. Does nothing for an
// empty image or σ ≤ 0; throws Exception for a σ that is not finite or too large to pad for.
void BoxGaussian(CImgF& image, const std::atomic<bool>& abort, float sigma, SimdPath simd = SimdPath::Baseline);

} // namespace calmora
