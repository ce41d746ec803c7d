// TiffExif: an Exif block (FileMetadata::exif) in a TIFF file's own form, through libtiff's Exif and
// GPS directories. The picture directory's text tags (description, make, model, software, date,
// artist, host computer, copyright) and its orientation belong to the image's own directory; the
// Exif and GPS entries go into directories of their own that the image's directory points at.
//
// Writing: WriteExifDirectories first, before the image's directory is set up (libtiff replaces the
// directory being set up by the one it creates, and starts a fresh one after), then
// SetPictureTags and the pointers on the image's directory. Reading: ReadPictureTags while the
// image's directory is current, ReadExifDirectories last (it replaces the current directory).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

#include "filterhost/ExifBlock.h"

namespace filterhost {

struct TiffExifOffsets {
    uint64_t exif = 0; // 0: no such directory
    uint64_t gps = 0;
};

// Entries libtiff does not know, or whose values do not fit what the tag holds, are left out and
// counted in leftOut. Returns false when libtiff fails (its message went to the handle's handler).
bool WriteExifDirectories(TIFF* tiff, const ExifBlock& block, TiffExifOffsets& offsets, int& leftOut);

// The block's text tags on the image's directory; false when libtiff refuses one.
bool SetPictureTags(TIFF* tiff, const ExifBlock& block);

// The picture directory's orientation, 0 when it has none or one outside 1 … 8.
int ExifOrientation(const ExifBlock& block);

// The picture's text tags and orientation, and where its Exif and GPS directories are.
struct TiffExifSource {
    ExifBlock block;
    TiffExifOffsets offsets;
};
TiffExifSource ReadPictureTags(TIFF* tiff);

// The block in the APP1 form with the file's Exif and GPS entries; empty when the file has neither
// directory, or they hold nothing that can be read.
std::vector<uint8_t> ReadExifDirectories(TIFF* tiff, TiffExifSource source);

} // namespace filterhost
