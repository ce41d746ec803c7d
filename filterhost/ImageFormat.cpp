#include "filterhost/ImageFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "filterhost/FileBytes.h"
#include "filterhost/HostError.h"
#include "filterhost/JpegFile.h"
#include "filterhost/TiffFile.h"

namespace filterhost {

const char* FileFormatName(FileFormat format)
{
    switch (format) {
    case FileFormat::Png:
        return "PNG";
    case FileFormat::Tiff:
        return "TIFF";
    case FileFormat::Jpeg:
        return "JPEG";
    }
    return "unknown";
}

FileFormat FormatFromName(const std::string& name) { return FormatFromExtension("output." + name); }

FileFormat FormatFromExtension(const std::string& path)
{
    // extension() returns only the last suffix with its dot, so scan.tar.PNG gives .PNG, while a
    // file named just .png has none and is refused.
    std::string extension = std::filesystem::path(path).extension().string();
    // std::tolower is undefined for most negative values, hence the unsigned char parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".png")
        return FileFormat::Png;
    if (extension == ".tif" || extension == ".tiff")
        return FileFormat::Tiff;
    if (extension == ".jpg" || extension == ".jpeg")
        return FileFormat::Jpeg;
    throw HostError(path + ": the output's extension names no format written here (.png, .tif, .tiff, .jpg, .jpeg)");
}

namespace {

// Where a PNG ends: its chunks state their lengths, and the file is complete after the IEND
// chunk; whatever follows is not read. A length no PNG may have, or a file that ends first, leaves
// the whole file to the decoder, which says what is wrong.
uint64_t PngExtent(InputFile& file)
{
    uint64_t at = 8;
    while (at + 8 <= file.Size()) {
        const std::vector<uint8_t> header = file.Range(at, 8);
        const uint32_t length = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 |
                                uint32_t(header[3]);
        if (length > 0x7FFFFFFFu)
            break;
        at += 12 + uint64_t(length); // length, type, data, CRC
        if (std::memcmp(header.data() + 4, "IEND", 4) == 0)
            return std::min(at, file.Size());
    }
    return file.Size();
}

} // namespace

namespace {

FileFormat FormatOfSignature(const std::vector<uint8_t>& head, const std::string& name)
{
    const uint8_t* h = head.data();
    const size_t n = head.size();
    if (n >= 4 && ((h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
                   (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43))))
        return FileFormat::Tiff;
    if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        return FileFormat::Jpeg;
    if (n >= 8 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0)
        return FileFormat::Png;
    throw HostError(name + ": not a PNG, TIFF or JPEG file");
}

// Standard input, read to its end.
std::vector<uint8_t> ReadStandardInput(StopQuestion stop)
{
    std::vector<uint8_t> bytes;
    constexpr size_t kChunk = size_t(1) << 20;
    for (;;) {
        const size_t at = bytes.size();
        bytes.resize(at + kChunk);
        const size_t got = std::fread(bytes.data() + at, 1, kChunk, stdin);
        bytes.resize(at + got);
        if (got < kChunk) {
            if (std::ferror(stdin))
                throw HostError(std::string(kStandardInputName) + ": cannot be read");
            return bytes;
        }
        if (stop && stop())
            throw HostError(std::string(kStandardInputName) + ": interrupted", EXIT_CANCELLED);
    }
}

FileImage Read(const std::string& path, StopQuestion stop, PaletteAndBits grey)
{
    if (path == kStandardStream) {
        const std::vector<uint8_t> bytes = ReadStandardInput(stop);
        const std::string name = kStandardInputName;
        switch (FormatOfSignature(bytes, name)) {
        case FileFormat::Tiff:
            return DecodeTiff(bytes.data(), bytes.size(), name, stop, grey);
        case FileFormat::Jpeg:
            return DecodeJpeg(bytes.data(), bytes.size(), name, stop);
        case FileFormat::Png:
            break;
        }
        return DecodePng(bytes.data(), bytes.size(), name, stop, grey);
    }
    InputFile file(path);
    // The signature decides before the rest of the file is read.
    const FileFormat format = FormatOfSignature(file.Range(0, 8), path);
    switch (format) {
    case FileFormat::Tiff: {
        const std::vector<uint8_t> bytes = file.All(); // its offsets may point anywhere
        return DecodeTiff(bytes.data(), bytes.size(), path, stop, grey);
    }
    case FileFormat::Jpeg: {
        const std::vector<uint8_t> bytes = file.All(); // the entropy-coded data states no length
        return DecodeJpeg(bytes.data(), bytes.size(), path, stop);
    }
    case FileFormat::Png:
        break;
    }
    const std::vector<uint8_t> bytes = file.Range(0, PngExtent(file));
    return DecodePng(bytes.data(), bytes.size(), path, stop, grey);
}

} // namespace

FileImage ReadImage(const std::string& path, StopQuestion stop) { return Read(path, stop, PaletteAndBits::KeepMode); }

FileImage ReadMaskImage(const std::string& path) { return Read(path, nullptr, PaletteAndBits::AsGrey); }

void CheckOutputFormat(const FileImage& image, FileFormat format, bool allowLossy, const std::string& output)
{
    const std::string what = std::string(FileModeName(image.mode)) + " " + std::to_string(image.depth) + "-bit";
    if (format != FileFormat::Tiff && FileModeIsCmyk(image.mode))
        throw HostError(output + ": a " + FileFormatName(format) + " file cannot hold a CMYK image; write a .tif");
    if (format == FileFormat::Jpeg && !allowLossy) {
        if (image.depth == 16)
            throw HostError(output + ": a JPEG file holds 8 bits per sample; this " + what +
                            " image would lose its low bits (write a .tif or .png, or give --allow-lossy)");
        if (FileModeHasAlpha(image.mode))
            throw HostError(output + ": a JPEG file holds no transparency; this " + what +
                            " image would lose its alpha (write a .tif or .png, or give --allow-lossy)");
    }
    // What FitToFormat makes of it.
    const bool jpeg = format == FileFormat::Jpeg;
    const FileMode written = !jpeg                                                               ? image.mode
                             : image.mode == FileMode::Grey || image.mode == FileMode::GreyAlpha ? FileMode::Grey
                                                                                                 : FileMode::RGB;
    CheckEncoderTakes(written, jpeg ? 8 : image.depth, format, output);
}

FileImage FitToFormat(FileImage image, FileFormat format)
{
    if (format != FileFormat::Jpeg || (image.depth == 8 && !FileModeHasAlpha(image.mode)))
        return image;
    FileImage out;
    out.width = image.width;
    out.height = image.height;
    out.depth = 8;
    // Any mode but the two greys becomes RGB here, so CMYK has to be refused beforehand.
    out.mode = image.mode == FileMode::GreyAlpha || image.mode == FileMode::Grey ? FileMode::Grey : FileMode::RGB;
    out.metadata = image.metadata;
    out.Allocate();
    const int from = image.Channels();
    const int to = out.Channels();
    const size_t pixels = size_t(image.width) * size_t(image.height);
    for (size_t p = 0; p < pixels; ++p) {
        for (int c = 0; c < to; ++c) {
            // Each side steps by its own channel count, and channels past the colours are not
            // copied: from four channels to three, pixel 2 channel 1 goes from index 9 to index 7.
            const size_t i = p * size_t(from) + size_t(c);
            if (image.depth == 16) {
                const uint32_t v = reinterpret_cast<const uint16_t*>(image.pixels.get())[i];
                // Computes v * 255 / 65535 rounded to nearest, doubled so that the added half is
                // whole: 128 gives 0, 129 gives 1, 65535 gives 255. The largest sum, 33488385,
                // fits 32 bits.
                out.pixels[p * size_t(to) + size_t(c)] = uint8_t((v * 510u + 65535u) / 131070u);
            } else {
                out.pixels[p * size_t(to) + size_t(c)] = image.pixels[i];
            }
        }
    }
    return out;
}

// Expects the result of FitToFormat, since EncodeJpeg throws on 16-bit samples or alpha.
void EncodeImage(const FileImage& image, FileFormat format, const WriteSettings& settings, std::FILE* file,
                 const std::string& name, StopQuestion stop)
{
    switch (format) {
    case FileFormat::Png:
        EncodePng(image, settings.pngLevel, file, name, stop);
        return;
    case FileFormat::Tiff:
        EncodeTiff(image, file, name, stop);
        return;
    case FileFormat::Jpeg:
        EncodeJpeg(image, settings.jpegQuality, file, name, stop);
        return;
    }
}

} // namespace filterhost
