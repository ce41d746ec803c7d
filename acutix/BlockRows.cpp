#include "acutix/BlockRows.h"

#include <algorithm>
#include <cstring>

#include "algorithm/BlockQueue.h"
#include "common/CImg.h"
#include "common/CImgF.h"

namespace acutix {

void LoadBlockRow(const BlockQueue& queue, int i, const CImg& source, CImgF& block, int r)
{
    LoadBlockRow(queue, i, source, block, r, r);
}

void LoadBlockRow(const BlockQueue& queue, int i, const CImg& source, CImgF& block, int d, int r)
{
    const BlockRect& o = queue.Outer(i);
    const InnerRect& in = queue.Inner(i);
    const int b = queue.Border();
    if (block.m_iChannels > source.m_iChannels)
        std::fill(block.Row(d), block.Row(d) + static_cast<ptrdiff_t>(o.width) * block.m_iChannels, 0.0f);
    block.CopyFrom(source, o.x, o.y + r, 0, d, o.width, 1);
    if (b == 0)
        return;

    // The saved borders, clipped to their stores as the whole-block load clips them.
    const CImg& horizontal = queue.HorizontalBorders();
    const CImg& vertical = queue.VerticalBorders();
    const int width = std::min(o.width, horizontal.m_iWidth);
    const int topRows = std::min(b, horizontal.m_iHeight - 2 * i * b);
    if (r < topRows)
        block.CopyFrom(horizontal, 0, 2 * i * b + r, 0, d, width, 1);
    const int bottomStart = in.top + in.height;
    const int bottomRows = std::min(b, horizontal.m_iHeight - (2 * i + 1) * b);
    if (r >= bottomStart && r < bottomStart + bottomRows)
        block.CopyFrom(horizontal, 0, (2 * i + 1) * b + (r - bottomStart), 0, d, width, 1);
    if (r < std::min(o.height, vertical.m_iHeight)) {
        block.CopyFrom(vertical, 2 * i * b, r, 0, d, std::min(b, vertical.m_iWidth - 2 * i * b), 1);
        block.CopyFrom(vertical, (2 * i + 1) * b, r, in.left + in.width, d, std::min(b, vertical.m_iWidth - (2 * i + 1) * b), 1);
    }
}

void WriteBackRow(const BlockQueue& queue, int i, const CImgF& block, CImg& source, int r)
{
    const BlockRect& o = queue.Outer(i);
    const InnerRect& in = queue.Inner(i);
    block.CopyTo(source, in.left, in.top + r, o.x + in.left, o.y + in.top + r, in.width, 1);
}

void WriteBackStagedRow(const BlockQueue& queue, int i, const CImg& staged, CImg& source, int r)
{
    const BlockRect& o = queue.Outer(i);
    const InnerRect& in = queue.Inner(i);
    const size_t pixelBytes = static_cast<size_t>(source.m_iBytesPerPixel) * source.m_iChannels;
    std::memcpy(source.Row(o.y + in.top + r) + (o.x + in.left) * pixelBytes, staged.Row(r), in.width * pixelBytes);
}

} // namespace acutix
