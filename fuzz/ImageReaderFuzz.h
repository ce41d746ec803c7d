// The body of the image-reader fuzz targets: arbitrary bytes through one of filterhost's readers and
// on into the host's buffer. Nothing may crash, leak, abort or print; whatever is accepted must be
// consistent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "filterhost/FileImage.h"
#include "filterhost/HostError.h"
#include "filterhost/PixelExchange.h"

namespace fuzzing {

inline void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

template <class Decode>
int FuzzImageReader(Decode decode, const uint8_t* data, size_t size)
{
    try {
        const filterhost::FileImage image = decode(data, size);
        Check(image.width > 0 && image.height > 0);
        if (image.mode == filterhost::FileMode::Bitmap || image.mode == filterhost::FileMode::Indexed) {
            Check(!image.pixels);
            return 0;
        }
        Check(image.pixels != nullptr && (image.depth == 8 || image.depth == 16));
        const filterhost::HostBuffer buffer = filterhost::MakeHostBuffer(image);
        Check(buffer.RowBytes() * size_t(buffer.height) == image.ByteCount());
    } catch (const filterhost::HostError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

} // namespace fuzzing
