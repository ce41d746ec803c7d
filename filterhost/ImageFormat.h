// The file formats filterhost reads and writes. An input's format is told by its first bytes, an
// output's by its extension; a conversion that would lose samples is refused unless allowed.
#pragma once

#include <cstdio>
#include <string>

#include "filterhost/FileImage.h"
#include "filterhost/PngFile.h"

namespace filterhost {

enum class FileFormat { Png, Tiff, Jpeg };

const char* FileFormatName(FileFormat format);

// .png, .tif/.tiff, .jpg/.jpeg in any case; throws HostError naming the path otherwise.
FileFormat FormatFromExtension(const std::string& path);
// The same from the extension alone ("png", "tif", "jpg"…), as --format gives it.
FileFormat FormatFromName(const std::string& name);

// "-" as a file name: standard input or output.
constexpr const char* kStandardStream = "-";
constexpr const char* kStandardInputName = "standard input";
constexpr const char* kStandardOutputName = "standard output";

// Reads a PNG, TIFF or JPEG file, whatever its extension; "-" reads standard input to its end.
FileImage ReadImage(const std::string& path, StopQuestion stop = nullptr);
// The same for a selection mask: a 1-bit or palette-of-greys PNG is read as grey.
FileImage ReadMaskImage(const std::string& path);

// Refuses, naming the output, an image the format cannot hold: CMYK into PNG or JPEG always; 16-bit
// or alpha into JPEG unless allowLossy.
void CheckOutputFormat(const FileImage& image, FileFormat format, bool allowLossy, const std::string& output);

// Refuses, naming the output, what this build's encoder for the format cannot write at all (on
// Windows what the system's imaging component does not take; nothing on Linux).
void CheckEncoderTakes(FileMode mode, int depth, FileFormat format, const std::string& output);

// What the format can hold of image: alpha dropped and 16-bit rounded to 8 for JPEG; otherwise the
// image itself. Call after CheckOutputFormat.
FileImage FitToFormat(FileImage image, FileFormat format);

struct WriteSettings {
    int pngLevel = 2;
    int jpegQuality = 92;
};

void EncodeImage(const FileImage& image, FileFormat format, const WriteSettings& settings, std::FILE* file,
                 const std::string& name, StopQuestion stop = nullptr);

} // namespace filterhost
