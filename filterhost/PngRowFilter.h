// The filtering of PNG rows as libpng's writer chooses it: each row takes, of the five filters
// (none, sub, up, average, Paeth), the one whose bytes, read as signed, have the smallest sum of
// magnitudes; the first of equal ones. Sixteen bytes at a time: the five sums in one pass over the
// row, then the chosen filter's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace filterhost {

class PngRowFilter {
public:
    // rowBytes: the bytes of a row; bytesPerPixel (1 … 8): the filters' distance.
    PngRowFilter(size_t rowBytes, int bytesPerPixel);

    // Where the next row's bytes (in file order) go before Filter; the row above is kept.
    uint8_t* Row() { return m_pRow; }
    // Makes Row() the row above without filtering it (the row before the first one filtered).
    void TakeAsAbove();
    // Filters Row() under the row above into out (rowBytes + 1 bytes: the filter's type first),
    // then makes Row() the row above.
    void Filter(uint8_t* out);

private:
    size_t m_nBytes;
    size_t m_nBpp;
    std::unique_ptr<uint8_t[]> m_Storage; // both rows, each with zeros before and room after it
    uint8_t* m_pRow;
    uint8_t* m_pAbove;
};

} // namespace filterhost
