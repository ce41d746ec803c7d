#include "algorithm/BlockQueue.h"

#include <algorithm>
#include <cstring>

#include "common/CImgF.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"

void BlockQueue::Setup(const CImg& source, int border, int maxPixels)
{
    m_Source.View(source, 0, 0);
    m_iBorder = std::max(border, 0);
    // Cleared before the early return, so an empty image leaves a count of 0 rather than the
    // previous run's blocks.
    m_Outer.clear();
    m_Inner.clear();
    const int width = m_Source.m_iWidth, height = m_Source.m_iHeight;
    if (width <= 0 || height <= 0)
        return;
    if (maxPixels == -1)
        maxPixels = kDefaultMaxPixels;

    int bw = width;
    // The inner width plus both borders comes to at most 4096: with border 8 a block is up to 4080
    // wide, so a 5000-pixel row splits into 4080 and 920.
    if (m_bGpu && 2 * (2048 - m_iBorder) < width)
        bw = 2 * (2048 - m_iBorder);
    const int maxInner = m_bGpu && m_iMaxOuterSize > 0 ? m_iMaxOuterSize - 2 * m_iBorder : 0;
    if (maxInner > 0)
        bw = std::min(bw, maxInner);
    // A maxInner of 0 also stands for "no limit", so a border that uses up the whole limit (limit
    // 100, border 50) has to be caught here or it would pass as unlimited.
    if (bw <= 0 || (m_bGpu && m_iMaxOuterSize > 0 && maxInner <= 0))
        throw Exception(StringPrintf("BlockQueue::Setup: border %i is too wide for a graphics-card block", m_iBorder));
    // The budget counts inner pixels only; borders come on top. With 5000000 pixels and bw 4000, a
    // block gets 1250 rows. A budget below bw gives 0 and throws below.
    int bh = maxPixels > 0 ? maxPixels / bw : 0;
    if (maxInner > 0)
        bh = std::min(bh, maxInner);
    if (bh <= 0)
        throw Exception(StringPrintf("BlockQueue::Setup: an image %ix%i is too wide for blocks of at most %i pixels",
                                     width, height, maxPixels));

    for (int y = 0; y < height; y += std::min(bh, height - y)) {
        for (int x = 0; x < width; x += std::min(bw, width - x)) {
            const int innerWidth = std::min(bw, width - x);
            const int innerHeight = std::min(bh, height - y);
            // Borders are clipped at the image's edges. With width 5000, bw 4080 and border 8, the
            // first block has left 0, right 8 and outer width 4088; the second starts at outer x
            // 4072 with left 8, right 0 and width 928.
            const int top = std::min(m_iBorder, y);
            const int left = std::min(m_iBorder, x);
            const int bottom = std::min(m_iBorder, height - (y + innerHeight));
            const int right = std::min(m_iBorder, width - (x + innerWidth));
            m_Outer.push_back({y - top, x - left, left + innerWidth + right, top + innerHeight + bottom});
            m_Inner.push_back({top, left, innerWidth, innerHeight});
            Log("Block queued: %ix%i\n", x, y);
        }
    }
}

void BlockQueue::CullByMask(const CImg& mask)
{
    // Without a mask every block stays.
    if (mask.m_iWidth == 0 || mask.m_iHeight == 0)
        return;
    const int pixelBytes = mask.m_iBytesPerSample * mask.m_iChannels;
    size_t kept = 0;
    for (size_t i = 0; i < m_Outer.size(); ++i) {
        const OuterRect& o = m_Outer[i];
        const InnerRect& in = m_Inner[i];
        bool selected = false;
        // Only the inner rectangle counts: a block whose border alone touches the selection
        // produces nothing there and is dropped.
        for (int row = 0; row < in.height && !selected; ++row) {
            const uint8_t* p = mask.Row(o.y + in.top + row) + static_cast<ptrdiff_t>(o.x + in.left) * pixelBytes;
            for (int col = 0; col < in.width; ++col) {
                if (p[static_cast<ptrdiff_t>(col) * pixelBytes] != 0) {
                    selected = true;
                    break;
                }
            }
        }
        if (selected) {
            // Compacts both lists in place with the same index, so they stay parallel; kept never
            // exceeds i, so no unread entry is overwritten.
            m_Outer[kept] = m_Outer[i];
            m_Inner[kept] = m_Inner[i];
            ++kept;
        }
    }
    m_Outer.resize(kept);
    m_Inner.resize(kept);
}

void BlockQueue::SaveBorders(KeptBorders kept)
{
    const int count = Count();
    const int b = m_iBorder;
    const int bytes = m_Source.m_iBytesPerSample, channels = m_Source.m_iChannels;
    const bool every = kept == KeptBorders::Every;
    const bool anyLeft = std::any_of(m_Inner.begin(), m_Inner.end(), [](const InnerRect& in) { return in.left > 0; });
    m_Kept = kept;
    m_iStoreRows = every ? 2 * b : b;
    m_iStoreColumns = every ? 2 * b : anyLeft ? b : 0; // blocks as wide as the image need none
    m_HorizontalBorders.Allocate(MaxOuterWidth(), m_iStoreRows * count, bytes, channels);
    m_VerticalBorders.Allocate(m_iStoreColumns * count, MaxOuterHeight(), bytes, channels);
    if (b == 0)
        return;
    for (int i = 0; i < count; ++i) {
        const OuterRect& o = m_Outer[i];
        const InnerRect& in = m_Inner[i];
        const int row = i * m_iStoreRows, column = i * m_iStoreColumns;
        m_HorizontalBorders.CopyFrom(m_Source, o.x, o.y, 0, row, o.width, b);
        if (every)
            m_HorizontalBorders.CopyFrom(m_Source, o.x, o.y + in.top + in.height, 0, row + b, o.width, b);
        if (m_iStoreColumns > 0)
            m_VerticalBorders.CopyFrom(m_Source, o.x, o.y, column, 0, b, o.height);
        if (every)
            m_VerticalBorders.CopyFrom(m_Source, o.x + in.left + in.width, o.y, column + b, 0, b, o.height);
    }
}

void BlockQueue::LoadBlock(int i, CImgF& destination, int channels) const
{
    SizeBlock(i, destination, channels);
    for (int r = 0; r < destination.m_iHeight; ++r)
        LoadBlockRow(i, destination, r);
}

void BlockQueue::SizeBlock(int i, CImgF& destination, int channels) const
{
    destination.Resize(m_Outer[i].width, m_Outer[i].height, channels);
}

void BlockQueue::LoadBlockRow(int i, CImgF& destination, int r, int dstRow) const
{
    const OuterRect& o = m_Outer[i];
    const InnerRect& in = m_Inner[i];
    const int b = m_iBorder;
    if (destination.m_iChannels > m_Source.m_iChannels)
        std::fill(destination.Row(dstRow),
                  destination.Row(dstRow) + static_cast<ptrdiff_t>(o.width) * destination.m_iChannels, 0.0f);
    destination.CopyFrom(m_Source, o.x, o.y + r, 0, dstRow, o.width, 1);
    if (b == 0)
        return;
    // The saved borders over the row, clipped to their stores; the vertical ones last, so they
    // hold the corners.
    const bool every = m_Kept == KeptBorders::Every;
    const int width = std::min(o.width, m_HorizontalBorders.m_iWidth);
    const int above = i * m_iStoreRows;
    const int topRows = std::min(b, m_HorizontalBorders.m_iHeight - above);
    if (r < topRows)
        destination.CopyFrom(m_HorizontalBorders, 0, above + r, 0, dstRow, width, 1);
    const int bottomStart = in.top + in.height;
    const int bottomRows = std::min(b, m_HorizontalBorders.m_iHeight - (above + b));
    if (every && r >= bottomStart && r < bottomStart + bottomRows)
        destination.CopyFrom(m_HorizontalBorders, 0, above + b + (r - bottomStart), 0, dstRow, width, 1);
    const int left = i * m_iStoreColumns;
    if (m_iStoreColumns > 0 && r < std::min(o.height, m_VerticalBorders.m_iHeight)) {
        destination.CopyFrom(m_VerticalBorders, left, r, 0, dstRow, std::min(b, m_VerticalBorders.m_iWidth - left), 1);
        if (every)
            destination.CopyFrom(m_VerticalBorders, left + b, r, in.left + in.width, dstRow,
                                 std::min(b, m_VerticalBorders.m_iWidth - (left + b)), 1);
    }
}

void BlockQueue::BlockMask(int i, const CImg& mask, CImg& view) const
{
    const OuterRect& o = m_Outer[i];
    // Points into the mask at the outer rectangle's corner and keeps the mask's stride, so no
    // pixels are copied.
    view.Wrap(mask.m_pData + static_cast<ptrdiff_t>(o.x) * mask.m_iBytesPerSample * mask.m_iChannels +
                  static_cast<ptrdiff_t>(o.y) * mask.m_iStride,
              o.width, o.height, 1, 1, mask.m_iStride);
}

void BlockQueue::WriteBack(int i, const CImgF& block)
{
    for (int r = 0; r < m_Inner[i].height; ++r)
        WriteBackRow(i, block, r);
}

void BlockQueue::WriteBackRow(int i, const CImgF& block, int r)
{
    const OuterRect& o = m_Outer[i];
    const InnerRect& in = m_Inner[i];
    block.CopyTo(m_Source, in.left, in.top + r, o.x + in.left, o.y + in.top + r, in.width, 1);
}

void BlockQueue::WriteBackStagedRow(int i, const CImg& staged, int r)
{
    const OuterRect& o = m_Outer[i];
    const InnerRect& in = m_Inner[i];
    const size_t pixelBytes = static_cast<size_t>(m_Source.m_iBytesPerSample) * m_Source.m_iChannels;
    // The staged image has no border, so its row r starts at column 0, while the target is offset
    // by the inner rectangle's position. Raw bytes are copied without conversion.
    std::memcpy(m_Source.Row(o.y + in.top + r) + (o.x + in.left) * pixelBytes, staged.Row(r), in.width * pixelBytes);
}

int64_t BlockQueue::SumOuterHeights() const
{
    int64_t sum = 0;
    for (const OuterRect& o : m_Outer)
        sum += o.height;
    return sum;
}

int64_t BlockQueue::SumOuterWidths() const
{
    int64_t sum = 0;
    for (const OuterRect& o : m_Outer)
        sum += o.width;
    return sum;
}

int BlockQueue::MaxOuterWidth() const
{
    // An empty list gives 0; SaveBorders uses the maximum so that the widest block's strips fit
    // the shared store.
    int m = 0;
    for (const OuterRect& o : m_Outer)
        m = std::max(m, o.width);
    return m;
}

int BlockQueue::MaxOuterHeight() const
{
    int m = 0;
    for (const OuterRect& o : m_Outer)
        m = std::max(m, o.height);
    return m;
}
