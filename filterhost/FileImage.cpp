/*
 * Answers what follows from a file image's mode (name, channel count, alpha, CMYK) and allocates
 * the pixel storage sized from it.
 */
#include "filterhost/FileImage.h"

namespace filterhost {

const char* FileModeName(FileMode mode)
{
    switch (mode) {
    case FileMode::Bitmap:
        return "bitmap (1-bit)";
    case FileMode::Indexed:
        return "indexed colour";
    case FileMode::Grey:
        return "grey";
    case FileMode::GreyAlpha:
        return "grey + alpha";
    case FileMode::RGB:
        return "RGB";
    case FileMode::RGBA:
        return "RGBA";
    case FileMode::CMYK:
        return "CMYK";
    case FileMode::CMYKA:
        return "CMYK + alpha";
    }
    return "unknown";
}

int FileModeChannels(FileMode mode)
{
    switch (mode) {
    case FileMode::GreyAlpha:
        return 2;
    case FileMode::RGB:
        return 3;
    case FileMode::RGBA:
    case FileMode::CMYK:
        return 4;
    case FileMode::CMYKA:
        return 5;
    // Bitmap, Indexed and Grey.
    default:
        return 1;
    }
}

bool FileModeHasAlpha(FileMode mode)
{
    return mode == FileMode::GreyAlpha || mode == FileMode::RGBA || mode == FileMode::CMYKA;
}

bool FileModeIsCmyk(FileMode mode) { return mode == FileMode::CMYK || mode == FileMode::CMYKA; }

// Width, height, depth and mode must be set first, as the size follows from them: 10 x 4 pixels of
// 16-bit RGBA take 10 * 4 * 2 * 4 = 320 bytes. An earlier buffer is released.
void FileImage::Allocate() { pixels = std::make_unique_for_overwrite<uint8_t[]>(ByteCount()); }

} // namespace filterhost
