// PNG rows unfiltered in place: the inflated image data (each row its filter byte, then its
// bytes) becomes the packed rows of the image, 16-bit samples in the machine's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace filterhost {

// One row after the other, each under the one unfiltered before it.
class PngRowUnfilter {
public:
    PngRowUnfilter(size_t rowBytes, int bytesPerPixel, bool swapBytes);

    // Unfilters row y of data (laid out as below) into its place; rows 0 … y − 1 must have been
    // unfiltered by this object in order. False, and nothing written, for an unknown filter byte.
    bool Unfilter(uint8_t* data, int y);

private:
    size_t m_nBytes;
    size_t m_nBpp;
    bool m_bSwapBytes;
    std::unique_ptr<uint8_t[]> m_Rows; // this row and the one above, each with room after it
    uint8_t* m_pRow;
    uint8_t* m_pAbove;
};

// data holds height rows of 1 + rowBytes bytes and 16 bytes more; every filter byte is 0 … 4
// (else the answer is false). Row y ends at data + y × rowBytes. bytesPerPixel (1 … 8) is the
// filters' distance; swapBytes turns big-endian 16-bit samples around. stop (may be null) is
// asked every few rows; true stops the work and the answer is false.
bool UnfilterPngRows(uint8_t* data, size_t rowBytes, int height, int bytesPerPixel, bool swapBytes,
                     bool (*stop)() = nullptr);

// Whether every row of height rows of 1 + rowBytes bytes at data has a filter byte of 0 … 4.
bool PngFilterBytesValid(const uint8_t* data, size_t rowBytes, int height);

} // namespace filterhost
