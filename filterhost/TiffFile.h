// TIFF files through libtiff: 8- and 16-bit grey, RGB and CMYK, each with or without alpha, in
// strips or tiles, interleaved or planar-separate, uncompressed, LZW, Deflate, PackBits (and JPEG
// where libtiff has it). Palette and 1-bit images keep their own modes (header only); floating-point,
// signed and other depths are refused. CMYK samples are inverted on reading into the host's
// "larger is lighter" form and back on writing. Every libtiff message goes to the handlers here,
// never to the terminal; the first error becomes a HostError naming the file. A file's Exif and GPS
// directories are read into the metadata's Exif block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "filterhost/FileImage.h"
#include "filterhost/PngFile.h"

namespace filterhost {

// grey: as for PNG, a 1-bit or 8-bit palette-of-greys TIFF (strips) read as grey for a mask.
FileImage DecodeTiff(const uint8_t* data, size_t size, const std::string& name, StopQuestion stop = nullptr,
                     PaletteAndBits grey = PaletteAndBits::KeepMode);
FileImage ReadTiff(const std::string& path, StopQuestion stop = nullptr);

// Written with the compression the image was read with when it is one written here (none, LZW,
// Deflate, PackBits), Deflate otherwise; the metadata's ICC profile, resolution, orientation and Exif
// kept (the Exif in the file's own directories, see TiffExif.h; what cannot go there is left out
// with a message on standard error).
void EncodeTiff(const FileImage& image, std::FILE* file, const std::string& name, StopQuestion stop = nullptr);

} // namespace filterhost
