// FileImage: the pixels of an image file as the file holds them, channels interleaved, rows packed.
// 16-bit samples are stored as native uint16_t on the file's 0 … 65535 scale; 8-bit samples as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace filterhost {

// The image modes a file is presented in. Bitmap (1-bit) and Indexed (palette) images keep their own
// mode so that a plug-in's enable expression can refuse them; their pixels are not decoded.
enum class FileMode {
    Bitmap,
    Indexed,
    Grey,
    GreyAlpha,
    RGB,
    RGBA,
    CMYK,  // samples stored as a host presents them: larger is lighter (inverted ink)
    CMYKA, // the same with alpha
};

const char* FileModeName(FileMode mode);
// Colour channels plus alpha: 1 … 5 (1 for Bitmap and Indexed).
int FileModeChannels(FileMode mode);
bool FileModeHasAlpha(FileMode mode);

bool FileModeIsCmyk(FileMode mode);

// What a file carries besides its pixels, passed through to the output unchanged.
struct FileMetadata {
    std::vector<uint8_t> iccProfile; // the profile's bytes, never applied
    std::vector<uint8_t> exif;       // a JPEG's APP1 Exif payload, "Exif\0\0" included
    bool hasResolution = false;
    double xResolution = 0, yResolution = 0;
    int resolutionUnit = 1;      // as TIFF counts: 1 none (aspect only), 2 inch, 3 centimetre
    int orientation = 0;         // TIFF's orientation tag; 0 when absent
    int tiffCompression = 0;     // the TIFF compression the file was read with; 0 when not a TIFF
    int tiffExtraSample = 0;     // how a TIFF's alpha was declared (associated, unassociated, unspecified)
    bool jpegFullChroma = false; // a JPEG stored 4:4:4 (or grey)
    bool fromJpeg = false;
};

struct FileImage {
    int width = 0;
    int height = 0;
    int depth = 8; // bits per sample: 1 (Bitmap), 8 or 16
    FileMode mode = FileMode::Grey;
    std::unique_ptr<uint8_t[]> pixels; // null for Bitmap and Indexed
    FileMetadata metadata;

    int Channels() const { return FileModeChannels(mode); }
    int BytesPerSample() const { return depth == 16 ? 2 : 1; }
    size_t RowBytes() const
    {
        return static_cast<size_t>(width) * static_cast<size_t>(Channels()) * static_cast<size_t>(BytesPerSample());
    }
    size_t ByteCount() const { return RowBytes() * static_cast<size_t>(height); }
    uint8_t* Row(int y) const { return pixels.get() + RowBytes() * static_cast<size_t>(y); }
    // Allocates (uncleared) storage for the current size and mode.
    void Allocate();
};

} // namespace filterhost
