// The block step of the sharpening: scale to 0 … 1, blur a copy in the gamma space (rows, then
// columns), combine it with the original, and scale back. The passes run as two sweeps over the
// block, each shared among the threads of the run: one over the rows (load, scaling, power and
// horizontal blur of a row in one go) and one over strips of columns (vertical blur, inverse
// power, limit, combine and scaling back of each strip), so the block crosses memory a few times
// instead of once per pass. Each pass keeps its own timing line, its abort check per line and its
// progress; thread 0 alone prints. The wide path's row sweep takes its rows, and checks the abort
// flag, kWideRows at a time.
#pragma once

#include "acutix/PreparedSharpen.h"
#include "acutix/RecursiveGaussianLine.h"
#include "algorithm/Team.h"
#include "common/CImgF.h"

class BlockQueue;
class CImg;

namespace acutix {

// One thread's scratch for the block step, grown on first use.
struct SharpenBuffers {
    CImgF row;                  // one block row during the row sweep (kWideRows on the wide path)
    LineBuffer line;            // the horizontal blur's line
    StripBuffers strip;         // the vertical blur's state
    WideBuffer wideLine;        // the wide path's trailing extensions of the horizontal blur
    WideStripBuffers wideStrip; // the wide path's vertical blur state
    CImgF original;             // a batch of rows of one strip: the unsharpened pixels …
    CImgF blurred;              // … and the blurred ones, sharpened in place
};

// Block i of `queue`, loaded from `source` (only read here). `result` has the block's outer size
// and max(4, source channels) channels; it is scratch. Thread 0 may point `result` and `staged` at
// block i right before the call: the other threads use them only after the step's first barrier. On return `staged`
// (the inner rectangle's size, the source's format) holds the sharpened inner rectangle, ready to be copied into the
// source. A cancellation prints "cancelled" once for each remaining checked pass and throws AbortedException.
void SharpenBlockStep(Team& team, const BlockQueue& queue, int i, const CImg& source, CImgF& result, CImg& staged,
                      const PreparedSharpen& prepared, SharpenBuffers& buffers);

} // namespace acutix
