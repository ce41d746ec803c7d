/*
 * Maps a row of a block's inner rectangle to source coordinates and copies its bytes unconverted.
 */
#include "acutix/BlockRows.h"

#include <cstring>

#include "algorithm/BlockQueue.h"
#include "common/CImg.h"

namespace acutix {

void WriteBackStagedRow(const BlockQueue& queue, int i, const CImg& staged, CImg& source, int r)
{
    const BlockRect& o = queue.Outer(i);
    const InnerRect& in = queue.Inner(i);
    const size_t pixelBytes = static_cast<size_t>(source.m_iBytesPerPixel) * source.m_iChannels;
    // The inner offsets count from the outer corner: o.x = 100 and in.left = 8 start at source
    // pixel 108.
    std::memcpy(source.Row(o.y + in.top + r) + (o.x + in.left) * pixelBytes, staged.Row(r), in.width * pixelBytes);
}

} // namespace acutix
