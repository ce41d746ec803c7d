// JPEG files through libjpeg-turbo: 8-bit grey and colour (YCbCr or RGB) are decoded to grey and RGB;
// CMYK and YCCK files are refused. The Exif APP1 segment, the ICC profile (APP2 chunks) and the JFIF
// density are kept in the image's metadata and written back. libjpeg's errors leave through a
// longjmp to here and become a HostError naming the file; its messages never reach the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "filterhost/FileImage.h"
#include "filterhost/PngFile.h"

namespace filterhost {

FileImage DecodeJpeg(const uint8_t* data, size_t size, const std::string& name, StopQuestion stop = nullptr);
FileImage ReadJpeg(const std::string& path, StopQuestion stop = nullptr);

constexpr int kDefaultJpegQuality = 92;

// 8-bit grey or RGB only. Chroma is kept at full resolution (4:4:4) unless the image came from a
// JPEG that was subsampled, which is written 4:2:0 as libjpeg does by default.
void EncodeJpeg(const FileImage& image, int quality, std::FILE* file, const std::string& name,
                StopQuestion stop = nullptr);

} // namespace filterhost
