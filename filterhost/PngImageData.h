// The image data of a PNG file (what its IDAT chunks hold) made on several threads: the rows are
// filtered as libpng filters them (each row takes the filter with the smallest sum of its bytes
// read as signed), cut into bands, and each band is deflated on its own with the previous band's
// last 32 KiB as its dictionary (by ISA-L at levels 1 … 3, by zlib at the others). Every band but
// the last ends on a flush to a byte boundary, so
// the bands put one after the other, behind the zlib header and before the Adler-32 of the whole,
// form one zlib stream that any reader inflates in one go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace filterhost {

struct PngRows {
    const uint8_t* pixels = nullptr; // the first row; row y starts y × stride bytes further
    size_t stride = 0;
    int height = 0;
    size_t rowBytes = 0;
    int bytesPerPixel = 1;  // samples per pixel × bytes per sample: the filters' distance
    bool swapBytes = false; // 16-bit samples: memory's order is little-endian, the file's big
};

// The zlib stream of the filtered rows (height at least 1) at level 0 … 9, in pieces to be
// written in order, one a band (the first begins with the header, the last ends with the check
// value). threads 0: the processors.
// stop (may be null) is asked before each band; true ends the work and the result is empty.
// Throws std::bad_alloc, or std::runtime_error when the compressor fails.
std::vector<std::vector<uint8_t>> DeflatePngRows(const PngRows& rows, int level, int threads, bool (*stop)() = nullptr);

// The same pieces handed to take in order, on the calling thread, each as soon as it and the ones
// before it are done (the bands are deflated on `threads` threads of their own meanwhile). False
// when stop ended the work; an exception from take or from the work ends it too and is passed on.
bool DeflatePngRowsInOrder(const PngRows& rows, int level, int threads, bool (*stop)(),
                           const std::function<void(std::vector<uint8_t>&&)>& take);

} // namespace filterhost
