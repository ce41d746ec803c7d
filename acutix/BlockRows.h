// The block queue's load and write-back, one row at a time, so that the threads of a run can share
// the rows of these copies. Row r of a loaded block holds exactly what BlockQueue::LoadBlock puts
// there: the source row, the block's saved borders over it, and 0 in the channels the source lacks.
#pragma once

class BlockQueue;
class CImg;
class CImgF;

namespace acutix {

// `block` has block i's outer size already; only row r of it is written.
void LoadBlockRow(const BlockQueue& queue, int i, const CImg& source, CImgF& block, int r);
// The same row into row `dstRow` of `destination`, which is at least block i's outer width wide.
void LoadBlockRow(const BlockQueue& queue, int i, const CImg& source, CImgF& destination, int dstRow, int r);

// Row r (counted inside the inner rectangle) of block i's inner rectangle into the source.
void WriteBackRow(const BlockQueue& queue, int i, const CImgF& block, CImg& source, int r);
// The same from `staged`, which holds block i's inner rectangle already in the source's format.
void WriteBackStagedRow(const BlockQueue& queue, int i, const CImg& staged, CImg& source, int r);

} // namespace acutix
