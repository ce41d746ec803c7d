// BlockQueue: cuts the source of a run into blocks processed one after the other, so the working
// float images stay small. Each block has an inner rectangle, which it produces, and a border of up
// to the border width on each side, which it only reads. Results are written back in place, so the
// queue saves the unprocessed border pixels of every block at the start of a pass and restores
// them when the block is loaded. Thread 0 alone calls every operation that changes the queue.
#pragma once

#include <cstdint>
#include <vector>

#include "common/CImg.h"

class CImgF;

struct OuterRect { // a block with its border: y, x, width, height in source pixels
    int32_t y, x, width, height;
};
struct InnerRect { // relative to the block's outer rectangle
    int32_t top, left, width, height;
};

// The borders SaveBorders keeps. A caller that loads each block only once the blocks before it
// in the queue are written back finds every border below or to the right of a block still as the
// pass found it in the source, so it needs only the borders above and to the left kept.
enum class KeptBorders { Every, AboveAndLeft };

class BlockQueue {
public:
    static constexpr int kDefaultMaxPixels = 5000000;

    bool m_bGpu = false; // set before Setup when the run uses the graphics card
    // With m_bGpu: the largest outer width and height a block may have (the card's largest
    // texture), 0 for no limit beyond the usual.
    int m_iMaxOuterSize = 0;

    // maxPixels −1 means the default. Throws Exception when the image is too wide for a block.
    void Setup(const CImg& source, int border, int maxPixels = -1);
    void CullByMask(const CImg& mask);
    void SaveBorders(KeptBorders kept = KeptBorders::Every);
    void LoadBlock(int i, CImgF& destination, int channels) const;
    void BlockMask(int i, const CImg& mask, CImg& view) const;
    void WriteBack(int i, const CImgF& block);

    // The same copies a row at a time, so the threads of a run can share them: SizeBlock gives
    // destination block i's outer size; row r of it then gets exactly what LoadBlock puts there.
    // WriteBackRow writes row r of the inner rectangle (counted from its top). Rows are disjoint,
    // so different threads may copy different rows at once.
    void SizeBlock(int i, CImgF& destination, int channels) const;
    void LoadBlockRow(int i, CImgF& destination, int r) const { LoadBlockRow(i, destination, r, r); }
    // Row r of block i into row dstRow of destination (at least the outer width wide): a thread's
    // own row buffer, say.
    void LoadBlockRow(int i, CImgF& destination, int r, int dstRow) const;
    void WriteBackRow(int i, const CImgF& block, int r);
    // Row r of `staged`, which holds block i's inner rectangle already in the source's format.
    void WriteBackStagedRow(int i, const CImg& staged, int r);

    int Count() const { return static_cast<int>(m_Outer.size()); }
    int64_t SumOuterHeights() const;
    int64_t SumOuterWidths() const;
    int MaxOuterWidth() const;
    int MaxOuterHeight() const;
    int Border() const { return m_iBorder; }
    const OuterRect& Outer(int i) const { return m_Outer[i]; }
    const InnerRect& Inner(int i) const { return m_Inner[i]; }
    const CImg& HorizontalBorders() const { return m_HorizontalBorders; }
    const CImg& VerticalBorders() const { return m_VerticalBorders; }

private:
    CImg m_Source; // view
    int m_iBorder = 0;
    std::vector<OuterRect> m_Outer;
    std::vector<InnerRect> m_Inner;
    KeptBorders m_Kept = KeptBorders::Every;
    // Per block: the rows of the horizontal store (the border above, then the one below) and the
    // columns of the vertical one (left, then right).
    int m_iStoreRows = 0, m_iStoreColumns = 0;
    CImg m_HorizontalBorders;
    CImg m_VerticalBorders;
};
