// A PNG file's image data inflated and unfiltered side by side: ISA-L inflates the zlib stream on
// a thread of its own while the calling thread unfilters, in place, the rows it has finished. The
// unfiltering stays a deflate window (32 KiB) behind, so the bytes the inflater may still copy from
// are never the ones rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace filterhost {

// pieces: the stream's bytes in order (the IDAT chunks' data). rows: room for height rows of
// 1 + rowBytes bytes and 16 more; it ends as the unfiltered image, row y at y × rowBytes (16-bit
// samples in the machine's order with swapBytes). True when the stream is a sound zlib stream
// (its check value too) that gives exactly those bytes and ends with the last piece, every row's
// filter byte is 0 … 4, and stop (may be null, asked every few rows) did not say to stop.
bool InflateAndUnfilterPngRows(const std::vector<std::pair<const uint8_t*, size_t>>& pieces, uint8_t* rows,
                               size_t rowBytes, int height, int bytesPerPixel, bool swapBytes,
                               bool (*stop)() = nullptr);

} // namespace filterhost
