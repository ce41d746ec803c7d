// What the host does with pixels around a plug-in call: the file's samples into the host's buffer
// (16-bit onto the host's 0 … 32768 scale), the selection from a grey mask file, and the output
// composed from the input file's own samples, the plug-in's result and the mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "filterhost/FileImage.h"

namespace filterhost {

// The document as the plug-in sees it: planes interleaved, 1 byte per sample or 2 on 0 … 32768.
struct HostBuffer {
    int width = 0;
    int height = 0;
    int planes = 0;
    int bytesPerSample = 1;
    std::unique_ptr<uint8_t[]> data;

    size_t RowBytes() const { return size_t(width) * size_t(planes) * size_t(bytesPerSample); }
    uint8_t* Row(int y) const { return data.get() + RowBytes() * size_t(y); }
};

// round(v × 32768 / 65535); no value falls on a tie, since 65535 is odd.
inline uint16_t ToHostScale(uint16_t v) { return static_cast<uint16_t>((uint32_t(v) * 65536u + 65535u) / 131070u); }

HostBuffer MakeHostBuffer(const FileImage& image);
// The same for an image whose own samples are needed no more (no selection is to be blended with
// them): an 8-bit image hands its storage over instead of a copy, and keeps no pixels; a 16-bit
// one, whose samples the output is composed from, is converted into a buffer of its own.
HostBuffer TakeHostBuffer(FileImage& image);

struct Rect {
    int top = 0, left = 0, bottom = 0, right = 0;
    bool Empty() const { return top >= bottom || left >= right; }
    bool operator==(const Rect&) const = default;
};

// One byte per pixel, rows packed, 0 … 255; and the bounding rectangle of its non-zero pixels.
struct Selection {
    int width = 0;
    int height = 0;
    std::unique_ptr<uint8_t[]> data;
    Rect bounds;
};

// The mask file must be grey (any alpha is ignored) and of the image's size; 16-bit masks are
// scaled to 0 … 255 by rounding v × 255 / 65535. An all-zero mask is an empty selection.
// Throws HostError naming the mask file.
Selection MakeSelection(const FileImage& mask, int width, int height, const std::string& name);

// Per sample: where m = 0, or where the host-scale result equals the host-scale sample given,
// out = in exactly; otherwise ⌊in + (R − in) × m / 255 + 0.5⌋ with R the result on the file's scale
// (r × 65535 / 32768 for 16-bit, host values above 32768 counting as 65535). mask null = all 255.
// The result has in's size, mode and layout; it is composed in place and becomes the output's
// storage, so no further copy of the image is made. An 8-bit in without a mask is not read: its
// pixels may have gone into the buffer (TakeHostBuffer).
FileImage ComposeOutput(const FileImage& in, HostBuffer result, const uint8_t* mask);

} // namespace filterhost
