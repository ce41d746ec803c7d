// The write-back of a block staged in the source's own format, one row at a time, so that the
// threads of a run can share it.
#pragma once

class BlockQueue;
class CImg;

namespace acutix {

// Row r of `staged`, which holds block i's inner rectangle in the source's format, into the source.
void WriteBackStagedRow(const BlockQueue& queue, int i, const CImg& staged, CImg& source, int r);

} // namespace acutix
