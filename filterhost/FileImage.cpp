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
        return 4;
    default:
        return 1;
    }
}

bool FileModeHasAlpha(FileMode mode) { return mode == FileMode::GreyAlpha || mode == FileMode::RGBA; }

void FileImage::Allocate() { pixels = std::make_unique_for_overwrite<uint8_t[]>(ByteCount()); }

} // namespace filterhost
