// The block step of the sharpening: scale to 0 … 1, blur a copy in the gamma space (rows, then
// columns), combine it with the original, and scale back. Every pass shares its lines among the
// threads of the run; thread 0 alone prints the timing lines and the "cancelled" lines.
#pragma once

#include "acutix/PreparedSharpen.h"
#include "acutix/RecursiveGaussianLine.h"
#include "acutix/SharedLines.h"

class CImgF;

namespace acutix {

// On return `result` holds the sharpened block in the source's range; `block` holds the
// unsharpened block scaled to 0 … 1. Both images have the same size, channels and stride.
// `rowBuffer` and `columnBuffer` are this thread's line buffers, grown here when a line needs it.
// A cancellation prints "cancelled" once for each remaining checked pass and throws AbortedException.
void SharpenBlock(SharedLines& team, CImgF& block, CImgF& result, const PreparedSharpen& prepared,
                  int sourceChannels, LineBuffer& rowBuffer, LineBuffer& columnBuffer);

} // namespace acutix
