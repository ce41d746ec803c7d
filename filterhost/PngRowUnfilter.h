// PNG rows unfiltered in place: the inflated image data (each row its filter byte, then its
// bytes) becomes the packed rows of the image, 16-bit samples in the machine's order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filterhost {

// data holds height rows of 1 + rowBytes bytes and 16 bytes more; every filter byte is 0 … 4
// (the caller has checked). Row y ends at data + y × rowBytes. bytesPerPixel (1 … 8) is the
// filters' distance; swapBytes turns big-endian 16-bit samples around. stop (may be null) is
// asked every few rows; true stops the work and the answer is false.
bool UnfilterPngRows(uint8_t* data, size_t rowBytes, int height, int bytesPerPixel, bool swapBytes,
                     bool (*stop)() = nullptr);

// Whether every row of height rows of 1 + rowBytes bytes at data has a filter byte of 0 … 4.
bool PngFilterBytesValid(const uint8_t* data, size_t rowBytes, int height);

} // namespace filterhost
