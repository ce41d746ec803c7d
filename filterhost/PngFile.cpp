#include "filterhost/PngFile.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "filterhost/HostError.h"
#include "filterhost/PngImageData.h"
#include "filterhost/PngPreinflated.h"

namespace filterhost {
namespace {

// Deflate expands at most about 1032:1, so a complete file never holds more pixel bytes than this
// many times its own size (plus room for tiny images). A larger declared size is a damaged or
// truncated file, refused before anything is allocated for it.
constexpr uint64_t kMaxInflation = 1032;
constexpr uint64_t kInflationSlack = 1 << 16;

// What the callbacks share with the code that set the jump. Plain data only: a longjmp skips
// every frame between png_error and the setjmp, so none of them may own anything.
struct PngStream {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    std::FILE* file = nullptr;
    PngPreinflated* preinflated = nullptr; // the file as libpng reads it, when its data is inflated already
    StopQuestion stop = nullptr;
    char message[256] = {};
};

void OnRow(png_structp png, png_uint_32, int)
{
    // The error pointer is the stream; the I/O pointer too, but only that one is set for both.
    auto* stream = static_cast<PngStream*>(png_get_error_ptr(png));
    if (stream->stop && stream->stop())
        png_error(png, "interrupted");
}

void OnError(png_structp png, png_const_charp text)
{
    auto* stream = static_cast<PngStream*>(png_get_error_ptr(png));
    std::snprintf(stream->message, sizeof stream->message, "%s", text);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, size_t count)
{
    auto* stream = static_cast<PngStream*>(png_get_io_ptr(png));
    if (stream->preinflated) {
        if (stream->preinflated->Read(out, count) != count)
            png_error(png, "the file ends too early (truncated)");
        return;
    }
    if (count > stream->size - stream->position)
        png_error(png, "the file ends too early (truncated)");
    std::memcpy(out, stream->data + stream->position, count);
    stream->position += count;
}

void WriteToFile(png_structp png, png_bytep data, size_t count)
{
    auto* stream = static_cast<PngStream*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, count, stream->file) != count)
        png_error(png, std::strerror(errno));
}

void FlushFile(png_structp png)
{
    auto* stream = static_cast<PngStream*>(png_get_io_ptr(png));
    if (std::fflush(stream->file) != 0)
        png_error(png, std::strerror(errno));
}

// A chunk as libpng writes one: length, type, data, the CRC of type and data.
void WriteChunk(std::FILE* file, const char* type, const uint8_t* data, size_t size, const std::string& name)
{
    uint8_t head[8] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    crc = crc32_z(crc, data, size);
    const uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    if (std::fwrite(head, 1, sizeof head, file) != sizeof head || std::fwrite(data, 1, size, file) != size ||
        std::fwrite(tail, 1, sizeof tail, file) != sizeof tail)
        throw HostError(name + ": " + std::strerror(errno));
}

// Runs step with libpng's jump set here; false when libpng reported an error (the text is in the
// stream). step must not own anything that needs destroying.
template <class Step>
bool Guarded(png_structp png, Step&& step)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    step();
    return true;
}

struct ReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStruct() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

struct Header {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
};

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw HostError(name + ": " + what); }

// The profile and the density the header chunks carried (pHYs in pixels per metre, kept in
// centimetres). Only reads what libpng has already checked; nothing here can raise its error.
void ReadMetadata(png_structp png, png_infop info, FileMetadata& m)
{
    png_charp profileName = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(png, info, &profileName, &compression, &profile, &profileSize) && profile && profileSize)
        m.iccProfile.assign(profile, profile + profileSize);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) && x > 0 && y > 0) {
        m.hasResolution = true;
        const bool metre = unit == PNG_RESOLUTION_METER;
        m.xResolution = metre ? x / 100.0 : x;
        m.yResolution = metre ? y / 100.0 : y;
        m.resolutionUnit = metre ? 3 : 1;
    }
    // eXIf holds the Exif TIFF stream; kept as a JPEG's APP1 payload holds it, "Exif\0\0" first.
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (m.exif.empty() && png_get_eXIf_1(png, info, &exifSize, &exif) && exif && exifSize > 0) {
        static constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
        m.exif.assign(kExifHeader, kExifHeader + sizeof kExifHeader);
        m.exif.insert(m.exif.end(), exif, exif + exifSize);
    }
}

// Inside the guarded step: libpng checks the profile and may raise its error.
void SetMetadata(png_structp png, png_infop info, const FileMetadata& m)
{
    // A profile libpng finds wrong for the image is left out rather than failing the write.
    png_set_benign_errors(png, 1);
    if (!m.iccProfile.empty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, m.iccProfile.data(),
                     png_uint_32(m.iccProfile.size()));
    if (m.hasResolution) {
        // PNG counts pixels per metre; a unitless density keeps only the aspect.
        const double perMetre = m.resolutionUnit == 2 ? 100 / 2.54 : m.resolutionUnit == 3 ? 100 : 1;
        const auto toChunk = [&](double v) {
            return png_uint_32(std::min(2147483647.0, std::max(1.0, v * perMetre + 0.5)));
        };
        png_set_pHYs(png, info, toChunk(m.xResolution), toChunk(m.yResolution),
                     m.resolutionUnit == 1 ? PNG_RESOLUTION_UNKNOWN : PNG_RESOLUTION_METER);
    }
    // A JPEG's Exif payload without its "Exif\0\0" start is what eXIf holds.
    constexpr size_t kExifHeaderSize = 6;
    if (m.exif.size() > kExifHeaderSize)
        png_set_eXIf_1(png, info, png_uint_32(m.exif.size() - kExifHeaderSize),
                       const_cast<png_bytep>(m.exif.data() + kExifHeaderSize));
}

} // namespace

FileImage DecodePng(const uint8_t* data, size_t size, const std::string& name, StopQuestion stop, PaletteAndBits grey)
{
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        Fail(name, "not a PNG file");

    PngStream stream;
    stream.data = data;
    stream.size = size;
    stream.stop = stop;
    ReadStruct rs;
    rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &stream, OnError, OnWarning);
    if (!rs.png)
        throw std::bad_alloc();
    rs.info = png_create_info_struct(rs.png);
    if (!rs.info)
        throw std::bad_alloc();
    png_set_read_fn(rs.png, &stream, ReadFromMemory);
    png_set_read_status_fn(rs.png, OnRow);
    // The image data inflated here when the file allows; a file that does not is read as it is.
    // Its chunks' CRCs and its data's checksum are checked there, so libpng need not again.
#ifdef PNG_IGNORE_ADLER32
    const bool checksums = false;
#else
    const bool checksums = true;
#endif
    PngPreinflated preinflated(data, size, kMaxInflation * size + kInflationSlack, checksums, stop);
    if (preinflated.Ready()) {
        stream.preinflated = &preinflated;
        png_set_crc_action(rs.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
        png_set_option(rs.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    }

    Header h;
    if (!Guarded(rs.png, [&] {
            png_read_info(rs.png, rs.info);
            png_get_IHDR(rs.png, rs.info, &h.width, &h.height, &h.bitDepth, &h.colourType, &h.interlace, nullptr,
                         nullptr);
        }))
        Fail(name, stream.message);

    FileImage image;
    ReadMetadata(rs.png, rs.info, image.metadata);
    image.width = static_cast<int>(h.width); // libpng limits both to 2^31 − 1
    image.height = static_cast<int>(h.height);
    image.depth = h.bitDepth == 16 ? 16 : 8;
    // A palette of greys read as grey: the index of each pixel, then its entry's level.
    std::vector<uint8_t> greyLevels;
    switch (h.colourType) {
    case PNG_COLOR_TYPE_PALETTE: {
        if (grey == PaletteAndBits::KeepMode) {
            image.mode = FileMode::Indexed;
            return image;
        }
        png_colorp palette = nullptr;
        int entries = 0;
        if (png_get_PLTE(rs.png, rs.info, &palette, &entries) != PNG_INFO_PLTE || entries <= 0)
            Fail(name, "a palette image without a palette");
        greyLevels.assign(256, 0);
        for (int i = 0; i < entries; ++i) {
            if (palette[i].red != palette[i].green || palette[i].green != palette[i].blue)
                Fail(name, "a palette image with colours, not only greys (entry " + std::to_string(i) + ")");
            greyLevels[size_t(i)] = palette[i].red;
        }
        image.mode = FileMode::Grey;
        image.depth = 8;
        break;
    }
    case PNG_COLOR_TYPE_GRAY:
        if (h.bitDepth == 1 && grey == PaletteAndBits::KeepMode) {
            image.mode = FileMode::Bitmap;
            image.depth = 1;
            return image;
        }
        image.mode = FileMode::Grey;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        image.mode = FileMode::GreyAlpha;
        break;
    case PNG_COLOR_TYPE_RGB:
        image.mode = FileMode::RGB;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        image.mode = FileMode::RGBA;
        break;
    default:
        Fail(name, "unknown PNG colour type " + std::to_string(h.colourType));
    }

    const uint64_t fileBits = uint64_t(h.width) * uint64_t(h.height) * uint64_t(image.Channels()) *
                              uint64_t(h.bitDepth);
    if (fileBits / 8 > kMaxInflation * size + kInflationSlack)
        Fail(name, "declares " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                       " pixels but holds only " + std::to_string(size) + " bytes (truncated or damaged)");
    if (uint64_t(image.width) * uint64_t(image.height) * image.Channels() * image.BytesPerSample() > PTRDIFF_MAX)
        throw std::bad_alloc();

    // Rows and their pointers are owned out here, where the jump never lands. With the image data
    // inflated ahead, libpng reads its rows of zeros into one scratch row, and the rows, unfiltered
    // already, become the image once libpng has read the file to its end.
    const bool ahead = preinflated.Ready();
    std::vector<png_bytep> rows(ahead ? 0 : size_t(image.height));
    std::vector<uint8_t> scratch(ahead ? image.RowBytes() : 0);
    if (!ahead) {
        image.Allocate();
        for (int y = 0; y < image.height; ++y)
            rows[y] = image.Row(y);
    }

    size_t rowBytes = 0;
    if (!Guarded(rs.png, [&] {
            if (h.bitDepth < 8 && h.colourType == PNG_COLOR_TYPE_PALETTE)
                png_set_packing(rs.png); // one index a byte
            else if (h.bitDepth < 8)
                png_set_expand_gray_1_2_4_to_8(rs.png); // scaled: 1-bit 1 is 255
            if (h.bitDepth == 16)
                png_set_swap(rs.png); // file order is big-endian, ours native (little)
            png_set_interlace_handling(rs.png);
            png_read_update_info(rs.png, rs.info);
            rowBytes = png_get_rowbytes(rs.png, rs.info);
            if (rowBytes != image.RowBytes())
                png_error(rs.png, "unexpected row size");
            if (ahead) {
                for (int y = 0; y < image.height; ++y)
                    png_read_row(rs.png, scratch.data(), nullptr);
            } else {
                png_read_image(rs.png, rows.data());
            }
            png_read_end(rs.png, rs.info); // an eXIf chunk may follow the image data
        }))
        Fail(name, stream.message);
    if (ahead)
        image.pixels = preinflated.TakeRows();
    ReadMetadata(rs.png, rs.info, image.metadata); // what followed the image data (eXIf)
    if (!greyLevels.empty())
        for (int y = 0; y < image.height; ++y)
            for (uint8_t *p = image.Row(y), *end = p + image.RowBytes(); p != end; ++p)
                *p = greyLevels[*p];
    return image;
}

FileImage ReadPng(const std::string& path, StopQuestion stop)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        Fail(path, std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    size_t n;
    bool failed = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed)
        Fail(path, std::strerror(error));
    return DecodePng(bytes.data(), bytes.size(), path, stop);
}

void EncodePng(const FileImage& image, int compressionLevel, std::FILE* file, const std::string& name,
               StopQuestion stop)
{
    int colourType = 0;
    switch (image.mode) {
    case FileMode::Grey:
        colourType = PNG_COLOR_TYPE_GRAY;
        break;
    case FileMode::GreyAlpha:
        colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        break;
    case FileMode::RGB:
        colourType = PNG_COLOR_TYPE_RGB;
        break;
    case FileMode::RGBA:
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    default:
        Fail(name, std::string("cannot write a ") + FileModeName(image.mode) + " image");
    }
    if (image.width <= 0 || image.height <= 0 || !image.pixels)
        Fail(name, "cannot write an empty image");

    PngStream stream;
    stream.file = file;
    stream.stop = stop;
    WriteStruct ws;
    ws.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &stream, OnError, OnWarning);
    if (!ws.png)
        throw std::bad_alloc();
    ws.info = png_create_info_struct(ws.png);
    if (!ws.info)
        throw std::bad_alloc();
    png_set_write_fn(ws.png, &stream, WriteToFile, FlushFile);
    png_set_write_status_fn(ws.png, OnRow);

    if (!Guarded(ws.png, [&] {
            png_set_IHDR(ws.png, ws.info, image.width, image.height, image.depth, colourType, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            SetMetadata(ws.png, ws.info, image.metadata);
            png_write_info(ws.png, ws.info);
        }))
        Fail(name, stream.message);
    // The image data is filtered and deflated here, on every processor; libpng writes the other
    // chunks.
    PngRows rows;
    rows.pixels = image.pixels.get();
    rows.stride = image.RowBytes();
    rows.height = image.height;
    rows.rowBytes = image.RowBytes();
    rows.bytesPerPixel = image.Channels() * image.BytesPerSample();
    rows.swapBytes = image.depth == 16;
    // Each band's IDAT chunk written as soon as it and the ones before it are deflated, while the
    // later ones still are: written here, since libpng's error would jump over the threads.
    bool complete = false;
    try {
        complete = DeflatePngRowsInOrder(rows, compressionLevel, 0, stop, [&](std::vector<uint8_t>&& piece) {
            WriteChunk(file, "IDAT", piece.data(), piece.size(), name);
        });
    } catch (const HostError&) {
        throw; // the file could not be written
    } catch (const std::runtime_error& e) {
        Fail(name, e.what()); // the compressor failed
    }
    if (!complete)
        Fail(name, "interrupted");
    if (!Guarded(ws.png, [&] { png_write_chunk(ws.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0); }))
        Fail(name, stream.message);
    if (std::fflush(file) != 0)
        Fail(name, std::strerror(errno));
}

} // namespace filterhost
