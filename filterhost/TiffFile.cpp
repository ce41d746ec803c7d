#include "filterhost/TiffFile.h"

#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "common/ProcessorCount.h"
#include "filterhost/FileBytes.h"
#include "filterhost/HostError.h"
#include "filterhost/ImageLimits.h"
#include "filterhost/TiffExif.h"

namespace filterhost {
namespace {

// A compressed strip expands by a bounded factor (Deflate about 1032:1, LZW and PackBits less), so
// a file never holds more pixel bytes than this many times its own size; uncompressed ones hold
// at most their size. A larger declared image is damaged or a bomb, refused before allocating.
constexpr uint64_t kMaxInflation = 4096;
// Added to the size-based limit so that tiny files pass: an uncompressed input of 100 bytes may
// declare up to 100 + 65536 bytes of pixels. ReadTiles grants the same margin to a tile larger
// than a small image.
constexpr uint64_t kInflationSlack = 1 << 16;
// libtiff's own allocations (tag arrays, codec state) stay below this.
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t(256) << 20;

// The first libtiff error of one open file; an empty string means none so far. libtiff keeps a
// pointer to this object as handler data, so it must outlive the TIFF handle.
struct Messages {
    char error[256] = {};
};

// The first message wins: later calls find error[0] set and leave it alone. The text is cut to 199
// characters, joined to the module as "module: text" and cut again to 255, so both buffers stay
// terminated.
int OnError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* messages = static_cast<Messages*>(user);
    if (messages->error[0] == 0) {
        char text[200];
        std::vsnprintf(text, sizeof text, format, args);
        std::snprintf(messages->error, sizeof messages->error, "%s%s%s", module ? module : "", module ? ": " : "",
                      text);
    }
    return 1; // handled: libtiff's process-wide handlers are not called
}

// Warnings are dropped, so a file with odd but readable tags decodes silently; the nonzero result
// again marks the message as handled.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Messages from before a file is open have no handle to go to; silence the process-wide ones once.
void SilenceGlobalHandlers()
{
    // The initialiser of a function-local static runs once, even when several threads arrive
    // together.
    static const bool done = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)done;
}

// Read cursor over bytes the caller owns, passed to libtiff as its client handle. The position may
// lie beyond the size after a seek.
struct MemoryStream {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

tmsize_t MemoryRead(thandle_t h, void* out, tmsize_t count)
{
    auto* s = static_cast<MemoryStream*>(h);
    if (count < 0)
        return -1;
    // Clamping the position first keeps the subtraction from wrapping: with size 100, a request
    // for 20 bytes gives 10 at position 90 and 0 at position 150.
    const size_t n = std::min(size_t(count), s->size - std::min(s->position, s->size));
    // When n is 0 the position may be past the end, where even forming the source pointer would be
    // undefined.
    if (n)
        std::memcpy(out, s->data + s->position, n);
    s->position += n;
    return tmsize_t(n);
}

tmsize_t NoWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t MemorySeek(thandle_t h, toff_t offset, int whence)
{
    auto* s = static_cast<MemoryStream*>(h);
    uint64_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->size : 0;
    // Tested before adding, because the unsigned sum would otherwise wrap round to a small
    // position that looks valid.
    if (offset > UINT64_MAX - base)
        return toff_t(-1);
    s->position = size_t(std::min<uint64_t>(base + offset, SIZE_MAX));
    return s->position;
}

// The stream or FILE belongs to the caller, so TIFFClose leaves it open; EncodeTiff relies on this
// to flush the file afterwards.
int NoClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t h) { return static_cast<MemoryStream*>(h)->size; }
// Returning 0 says that nothing was mapped, so libtiff uses the read and seek callbacks instead.
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

tmsize_t FileRead(thandle_t h, void* out, tmsize_t count)
{
    return tmsize_t(std::fread(out, 1, size_t(count), static_cast<std::FILE*>(h)));
}

tmsize_t FileWrite(thandle_t h, void* data, tmsize_t count)
{
    const size_t n = std::fwrite(data, 1, size_t(count), static_cast<std::FILE*>(h));
    // A partial write counts as a failure: 4000 of 4096 bytes on a full disk gives -1, not 4000.
    return n == size_t(count) ? count : -1;
}

toff_t FileSeek(thandle_t h, toff_t offset, int whence)
{
    auto* file = static_cast<std::FILE*>(h);
    if (fseeko(file, off_t(offset), whence) != 0)
        return toff_t(-1);
    // fseeko reports only success or failure, while libtiff expects the new position, hence the
    // second call.
    return toff_t(ftello(file));
}

toff_t FileSize(thandle_t h)
{
    struct stat st {};
    auto* file = static_cast<std::FILE*>(h);
    // fstat sees only what has reached the descriptor; without the flush, bytes still buffered
    // would be missing from the size.
    std::fflush(file);
    return fstat(fileno(file), &st) == 0 ? toff_t(st.st_size) : 0;
}

struct OpenOptions {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    ~OpenOptions() { TIFFOpenOptionsFree(options); }
};

// Closes the file on every way out, a thrown HostError included. Both users declare it after the
// messages, the options and the stream, so it is destroyed first, while everything libtiff may
// still use during closing is alive.
struct TiffHandle {
    TIFF* tiff = nullptr;
    ~TiffHandle()
    {
        if (tiff)
            TIFFClose(tiff);
    }
};

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw HostError(name + ": " + what); }

// Prefers the text libtiff recorded; the fallback serves when a call failed without reporting
// anything.
[[noreturn]] void FailLibrary(const std::string& name, const Messages& messages, const char* fallback)
{
    Fail(name, messages.error[0] ? messages.error : fallback);
}

// The settings apply to one open file: its first error is kept in the caller's object, its
// warnings are dropped, and a single allocation above 256 MiB is refused, so a damaged count in a
// tag cannot make libtiff request a huge block.
OpenOptions MakeOptions(Messages& messages)
{
    SilenceGlobalHandlers();
    OpenOptions o;
    if (!o.options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(o.options, OnError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(o.options, OnWarning, &messages);
    TIFFOpenOptionsSetMaxSingleMemAlloc(o.options, kMaxLibraryAllocation);
    return o;
}

// Flips the first `colours` channels of each pixel in place and steps over the rest, so alpha is
// unchanged. An 8-bit CMYKA pixel 255, 0, 55, 0, 128 becomes 0, 255, 200, 255, 128.
void InvertInk(FileImage& image, int colours)
{
    const size_t pixels = size_t(image.width) * size_t(image.height);
    const int channels = image.Channels();
    if (image.depth == 16) {
        auto* p = reinterpret_cast<uint16_t*>(image.pixels.get());
        for (size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < colours; ++c)
                p[i * channels + c] = uint16_t(65535 - p[i * channels + c]);
    } else {
        uint8_t* p = image.pixels.get();
        for (size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < colours; ++c)
                p[i * channels + c] = uint8_t(255 - p[i * channels + c]);
    }
}

// Copies one plane's samples (packed rows of `width` samples) into the interleaved image.
void ScatterPlane(FileImage& image, const uint8_t* plane, int plane_, int x0, int y0, int width, int rows,
                  size_t planeRowBytes)
{
    const int bytes = image.BytesPerSample();
    const int channels = image.Channels();
    for (int r = 0; r < rows; ++r) {
        // The stride is that of the source buffer. For a tile cut off by the right edge it covers
        // the full tile width, which is more than `width` samples.
        const uint8_t* in = plane + planeRowBytes * size_t(r);
        // Starts at this plane's sample in pixel x0; steps of a whole pixel then stay on the same
        // channel. For 8-bit RGB, plane 1 with x0 = 10 starts at byte 31 of the row and goes on to
        // 34 and 37.
        uint8_t* out = image.Row(y0 + r) + (size_t(x0) * channels + plane_) * bytes;
        for (int x = 0; x < width; ++x)
            std::memcpy(out + size_t(x) * channels * bytes, in + size_t(x) * bytes, bytes);
    }
}

// Another handle on the same bytes with its own messages, for a thread of its own.
struct ExtraHandle {
    Messages messages;
    MemoryStream stream;
    TiffHandle handle;
};

// Interleaved strips on several threads, each with a handle of its own; the threads write
// disjoint rows. A failure is that of the lowest strip that failed, as one thread would report it.
void ReadStripsOnThreads(TIFF* tiff, const Messages& messages, const uint8_t* data, size_t size, FileImage& image,
                         uint32_t rowsPerStrip, uint32_t strips, int threads, const std::string& name,
                         StopQuestion stop)
{
    std::atomic<uint32_t> next{0};
    std::mutex mutex;
    uint32_t failedStrip = UINT32_MAX;
    std::exception_ptr failure;
    auto work = [&](TIFF* own, const Messages& ownMessages) {
        for (uint32_t s = next++; s < strips; s = next++) {
            try {
                if (stop && stop())
                    Fail(name, "interrupted");
                const int y0 = int(s * rowsPerStrip);
                const int rows = std::min<int>(int(rowsPerStrip), image.height - y0);
                const size_t want = image.RowBytes() * size_t(rows);
                const tmsize_t got = TIFFReadEncodedStrip(own, s, image.Row(y0), tmsize_t(want));
                if (got < 0)
                    FailLibrary(name, ownMessages, "a strip cannot be read (damaged)");
                if (size_t(got) != want)
                    Fail(name, "strip " + std::to_string(s) + " is shorter than declared (truncated or damaged)");
            } catch (...) {
                std::lock_guard lock(mutex);
                if (s < failedStrip) {
                    failedStrip = s;
                    failure = std::current_exception();
                }
            }
        }
    };
    {
        std::vector<std::jthread> team;
        for (int t = 1; t < threads; ++t)
            team.emplace_back([&] {
                ExtraHandle extra;
                extra.stream = {data, size, 0};
                try {
                    OpenOptions options = MakeOptions(extra.messages);
                    extra.handle.tiff = TIFFClientOpenExt(name.c_str(), "rm", &extra.stream, MemoryRead, NoWrite,
                                                          MemorySeek, NoClose, MemorySize, NoMap, NoUnmap,
                                                          options.options);
                } catch (const std::bad_alloc&) {
                }
                if (extra.handle.tiff) // otherwise the others take its strips
                    work(extra.handle.tiff, extra.messages);
            });
        work(tiff, messages);
    }
    if (failure)
        std::rethrow_exception(failure);
}

void ReadStrips(TIFF* tiff, FileImage& image, bool separate, const std::string& name, const Messages& messages,
                StopQuestion stop, const uint8_t* data, size_t size, bool onThreads)
{
    uint32_t rowsPerStrip = 0;
    if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0)
        Fail(name, "the file declares 0 rows per strip");
    rowsPerStrip = std::min<uint32_t>(rowsPerStrip, uint32_t(image.height));
    const uint32_t stripsPerPlane = (uint32_t(image.height) + rowsPerStrip - 1) / rowsPerStrip;
    const int planes = separate ? image.Channels() : 1;
    if (uint64_t(TIFFNumberOfStrips(tiff)) < uint64_t(stripsPerPlane) * planes)
        Fail(name, "the file has fewer strips than its size needs (damaged)");
    // Interleaved strips decode on several threads where there are enough of them to share.
    const int threads = onThreads && !separate ? std::min<int>(ProcessorCount(), int(stripsPerPlane / 2)) : 1;
    if (threads > 1) {
        ReadStripsOnThreads(tiff, messages, data, size, image, rowsPerStrip, stripsPerPlane, threads, name, stop);
        return;
    }
    const size_t planeRowBytes = size_t(image.width) * image.BytesPerSample();
    std::vector<uint8_t> buffer(separate ? planeRowBytes * rowsPerStrip : 0);
    for (int p = 0; p < planes; ++p) {
        for (uint32_t s = 0; s < stripsPerPlane; ++s) {
            const int y0 = int(s * rowsPerStrip);
            const int rows = std::min<int>(int(rowsPerStrip), image.height - y0);
            const size_t want = (separate ? planeRowBytes : image.RowBytes()) * size_t(rows);
            uint8_t* target = separate ? buffer.data() : image.Row(y0);
            const tmsize_t got = TIFFReadEncodedStrip(tiff, p * stripsPerPlane + s, target, tmsize_t(want));
            if (got < 0)
                FailLibrary(name, messages, "a strip cannot be read (damaged)");
            if (size_t(got) != want)
                Fail(name, "strip " + std::to_string(s) + " is shorter than declared (truncated or damaged)");
            if (separate)
                ScatterPlane(image, buffer.data(), p, 0, y0, image.width, rows, planeRowBytes);
            if (stop && stop())
                Fail(name, "interrupted");
        }
    }
}

// Each tile is decoded whole into a buffer, even one that sticks out past the right or bottom
// edge, and only the part inside the image is copied out.
void ReadTiles(TIFF* tiff, FileImage& image, bool separate, const std::string& name, const Messages& messages,
               StopQuestion stop)
{
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    if (tileWidth == 0 || tileHeight == 0)
        Fail(name, "the file declares a tile size of 0");
    const tmsize_t tileBytes = TIFFTileSize(tiff);
    const int planes = separate ? image.Channels() : 1;
    const int samplesPerTilePixel = separate ? 1 : image.Channels();
    const uint64_t expected = uint64_t(tileWidth) * tileHeight * samplesPerTilePixel * image.BytesPerSample();
    // The copies below use offsets worked out from the tags, so libtiff's own idea of a tile's
    // size has to agree with them exactly. It reports 0 when its calculation overflows.
    if (tileBytes <= 0 || uint64_t(tileBytes) != expected)
        FailLibrary(name, messages, "the file's tile size is unusable (damaged)");
    // A tile larger than the whole image would make a buffer beyond the declared size.
    if (expected > uint64_t(image.ByteCount()) + kInflationSlack)
        Fail(name, "its tiles are larger than the image (damaged)");
    std::vector<uint8_t> buffer(static_cast<size_t>(tileBytes));
    const size_t tileRowBytes = size_t(tileWidth) * samplesPerTilePixel * image.BytesPerSample();
    for (int p = 0; p < planes; ++p) {
        for (uint32_t ty = 0; ty < uint32_t(image.height); ty += tileHeight) {
            for (uint32_t tx = 0; tx < uint32_t(image.width); tx += tileWidth) {
                // For interleaved files p stays 0; for separate planes it selects the plane whose
                // tile covers this position.
                if (TIFFReadTile(tiff, buffer.data(), tx, ty, 0, uint16_t(p)) != tileBytes)
                    FailLibrary(name, messages, "a tile cannot be read (truncated or damaged)");
                // With an image width of 300 and tiles 128 wide, the third tile starts at 256 and
                // contributes 44 columns.
                const int w = int(std::min<uint32_t>(tileWidth, uint32_t(image.width) - tx));
                const int h = int(std::min<uint32_t>(tileHeight, uint32_t(image.height) - ty));
                if (separate) {
                    ScatterPlane(image, buffer.data(), p, int(tx), int(ty), w, h, tileRowBytes);
                } else {
                    const size_t bytes = size_t(w) * image.Channels() * image.BytesPerSample();
                    for (int r = 0; r < h; ++r)
                        std::memcpy(image.Row(int(ty) + r) + size_t(tx) * image.Channels() * image.BytesPerSample(),
                                    buffer.data() + tileRowBytes * size_t(r), bytes);
                }
                if (stop && stop())
                    Fail(name, "interrupted");
            }
        }
    }
}

// The tags are optional: an absent or unusable one leaves the matching field as it was.
void ReadMetadata(TIFF* tiff, FileMetadata& m)
{
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0) {
        const auto* bytes = static_cast<const uint8_t*>(icc);
        // libtiff owns the returned bytes and frees them on closing, so the profile is copied.
        m.iccProfile.assign(bytes, bytes + iccSize);
    }
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    // Both values must be present and positive; the comparison also turns away NaN.
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0) {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        m.hasResolution = true;
        m.xResolution = x;
        m.yResolution = y;
        // Units 1 to 3 are none, inch and centimetre; another value is read as inch.
        m.resolutionUnit = unit >= 1 && unit <= 3 ? unit : RESUNIT_INCH;
    }
    uint16_t orientation = 0;
    // Stored without a range check; EncodeTiff writes it only when it lies in 1 to 8.
    if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation))
        m.orientation = orientation;
}

} // namespace

namespace {

// A 1-bit or 8-bit palette image read as grey, row by row: bits as 0 and 255 (white-is-zero
// inverted), palette entries through their level (all must be grey).
void ReadAsGrey(TIFF* tiff, FileImage& image, uint16_t photometric, uint16_t bits, const std::string& name)
{
    std::vector<uint8_t> levels(256);
    if (photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
            Fail(name, "a palette image without a palette");
        for (int i = 0; i < 256; ++i) {
            if (red[i] != green[i] || green[i] != blue[i])
                Fail(name, "a palette image with colours, not only greys (entry " + std::to_string(i) + ")");
            levels[size_t(i)] = uint8_t(red[i] >> 8);
        }
    }
    if (TIFFIsTiled(tiff))
        Fail(name, "a tiled 1-bit or palette mask is not supported (strips are)");
    image.mode = FileMode::Grey;
    image.depth = 8;
    image.Allocate();
    std::vector<uint8_t> line(size_t(TIFFScanlineSize64(tiff)));
    for (int y = 0; y < image.height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), uint32_t(y), 0) < 0)
            Fail(name, "row " + std::to_string(y) + " cannot be read");
        uint8_t* out = image.Row(y);
        for (int x = 0; x < image.width; ++x) {
            if (bits == 1) {
                const bool set = (line[size_t(x) / 8] >> (7 - x % 8)) & 1;
                out[x] = set == (photometric == PHOTOMETRIC_MINISBLACK) ? 255 : 0;
            } else {
                out[x] = levels[line[size_t(x)]];
            }
        }
    }
}

// The Exif block taken apart for a TIFF file; a damaged one is left out with a message, as the
// image is still written.
ExifBlock ExifToWrite(const FileMetadata& m, const std::string& name)
{
    if (m.exif.empty())
        return {};
    try {
        return ParseExifBlock(m.exif);
    } catch (const ExifDamaged& e) {
        std::fprintf(stderr, "filterhost: %s: the input's Exif data is damaged (%s); it is left out\n", name.c_str(),
                     e.what());
        return {};
    }
}

} // namespace

FileImage DecodeTiff(const uint8_t* data, size_t size, const std::string& name, StopQuestion stop, PaletteAndBits grey)
{
    if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')))
        Fail(name, "not a TIFF file");
    Messages messages;
    OpenOptions options = MakeOptions(messages);
    MemoryStream stream{data, size, 0};
    TiffHandle handle;
    // "m": the bytes are in memory already; nothing to map.
    handle.tiff = TIFFClientOpenExt(name.c_str(), "rm", &stream, MemoryRead, NoWrite, MemorySeek, NoClose, MemorySize,
                                    NoMap, NoUnmap, options.options);
    if (!handle.tiff)
        FailLibrary(name, messages, "not a readable TIFF file");
    TIFF* tiff = handle.tiff;
    // Only the first page would reach the output: refused rather than dropped.
    if (const tdir_t pages = TIFFNumberOfDirectories(tiff); pages > 1)
        Fail(name, "has " + std::to_string(pages) +
                       " pages (images); filterhost filters single-page TIFF files only, and would lose the others");

    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE,
             format = SAMPLEFORMAT_UINT;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        Fail(name, "the file does not say how its samples are coloured (no photometric tag)");
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        Fail(name, "declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels (damaged)");

    FileImage image;
    image.width = int(width);
    image.height = int(height);
    const bool bitmap = bits == 1 && samples == 1 &&
                        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    if (grey == PaletteAndBits::AsGrey &&
        (bitmap || (photometric == PHOTOMETRIC_PALETTE && bits == 8 && samples == 1))) {
        ReadAsGrey(tiff, image, photometric, bits, name);
        return image;
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        image.mode = FileMode::Indexed;
        image.depth = bits;
        return image;
    }
    if (bitmap) {
        image.mode = FileMode::Bitmap;
        image.depth = 1;
        return image;
    }
    if (format == SAMPLEFORMAT_IEEEFP)
        Fail(name, "floating-point samples are not supported");
    if (format != SAMPLEFORMAT_UINT)
        Fail(name, "only unsigned integer samples are supported");
    if (bits != 8 && bits != 16)
        Fail(name, std::to_string(bits) + "-bit samples are not supported (8 or 16)");
    if (!TIFFIsCODECConfigured(compression))
        Fail(name, "compression scheme " + std::to_string(compression) + " is not supported");

    int colours = 0;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
        colours = 1;
        break;
    case PHOTOMETRIC_RGB:
        colours = 3;
        break;
    case PHOTOMETRIC_YCBCR:
        if (compression != COMPRESSION_JPEG || bits != 8)
            Fail(name, "YCbCr samples are supported only JPEG-compressed");
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); // libjpeg converts to RGB
        colours = 3;
        break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inkSet = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
        if (inkSet != INKSET_CMYK)
            Fail(name, "separated images other than CMYK are not supported");
        colours = 4;
        break;
    }
    case PHOTOMETRIC_MINISWHITE:
        Fail(name, "grey stored with 0 as white is not supported");
    default:
        Fail(name, "photometric interpretation " + std::to_string(photometric) + " is not supported");
    }
    if (samples < colours || samples > colours + 1)
        Fail(name, std::to_string(samples) + " samples per pixel do not fit its colour model");
    const bool alpha = samples == colours + 1;
    if (alpha) {
        uint16_t count = 0;
        uint16_t* kinds = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0 && kinds)
            image.metadata.tiffExtraSample = kinds[0];
        else
            image.metadata.tiffExtraSample = EXTRASAMPLE_UNASSALPHA;
    }
    static constexpr FileMode kModes[3][2] = {{FileMode::Grey, FileMode::GreyAlpha},
                                              {FileMode::RGB, FileMode::RGBA},
                                              {FileMode::CMYK, FileMode::CMYKA}};
    image.mode = kModes[colours == 1 ? 0 : colours == 3 ? 1 : 2][alpha ? 1 : 0];
    image.depth = bits;
    image.metadata.tiffCompression = compression;

    const uint64_t declared = uint64_t(width) * height * samples * (bits / 8);
    const uint64_t inflation = compression == COMPRESSION_NONE ? 1 : kMaxInflation;
    if (declared > inflation * size + kInflationSlack)
        Fail(name, "declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels but holds only " +
                       std::to_string(size) + " bytes (truncated or damaged)");
    CheckImageFitsMemory(width, height, image.Channels(), image.BytesPerSample(), name);
    ReadMetadata(tiff, image.metadata);
    TiffExifSource exif = ReadPictureTags(tiff);

    image.Allocate();
    const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    if (TIFFIsTiled(tiff))
        ReadTiles(tiff, image, separate, name, messages, stop);
    else
        // A JPEG-compressed file's colour conversion is set on this handle only.
        ReadStrips(tiff, image, separate, name, messages, stop, data, size, compression != COMPRESSION_JPEG);
    if (colours == 4)
        InvertInk(image, 4);
    // Last: reading the Exif and GPS directories replaces the image's. Directories that cannot be
    // read are left out, as a damaged eXIf chunk is.
    if (exif.offsets.exif || exif.offsets.gps)
        image.metadata.exif = ReadExifDirectories(tiff, std::move(exif));
    return image;
}

// The byte vector lives until DecodeTiff returns, which is as long as libtiff reads from it. The
// path also serves as the name in error messages.
FileImage ReadTiff(const std::string& path, StopQuestion stop)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return DecodeTiff(bytes.data(), bytes.size(), path, stop);
}

void EncodeTiff(const FileImage& image, std::FILE* file, const std::string& name, StopQuestion stop)
{
    uint16_t photometric = 0;
    int colours = 0;
    switch (image.mode) {
    case FileMode::Grey:
    case FileMode::GreyAlpha:
        photometric = PHOTOMETRIC_MINISBLACK;
        colours = 1;
        break;
    case FileMode::RGB:
    case FileMode::RGBA:
        photometric = PHOTOMETRIC_RGB;
        colours = 3;
        break;
    case FileMode::CMYK:
    case FileMode::CMYKA:
        photometric = PHOTOMETRIC_SEPARATED;
        colours = 4;
        break;
    default:
        Fail(name, std::string("cannot write a ") + FileModeName(image.mode) + " image");
    }
    if (image.width <= 0 || image.height <= 0 || !image.pixels)
        Fail(name, "cannot write an empty image");

    uint16_t compression = uint16_t(image.metadata.tiffCompression);
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW && compression != COMPRESSION_ADOBE_DEFLATE &&
        compression != COMPRESSION_DEFLATE && compression != COMPRESSION_PACKBITS)
        compression = COMPRESSION_ADOBE_DEFLATE;

    Messages messages;
    OpenOptions options = MakeOptions(messages);
    TiffHandle handle;
    // Classic TIFF holds 4 GiB; larger images go to BigTIFF.
    const char* mode = image.ByteCount() > (uint64_t(3) << 30) ? "w8" : "w";
    handle.tiff = TIFFClientOpenExt(name.c_str(), mode, file, FileRead, FileWrite, FileSeek, NoClose, FileSize, NoMap,
                                    NoUnmap, options.options);
    if (!handle.tiff)
        FailLibrary(name, messages, "cannot start the TIFF file");
    TIFF* tiff = handle.tiff;

    // The Exif and GPS directories go first, before the image's directory is set up.
    const ExifBlock exif = ExifToWrite(image.metadata, name);
    TiffExifOffsets exifOffsets;
    int exifLeftOut = exif.damagedEntries;
    if (!exif.Empty() && !WriteExifDirectories(tiff, exif, exifOffsets, exifLeftOut))
        FailLibrary(name, messages, "cannot write the Exif data");
    if (exifLeftOut > 0)
        std::fprintf(stderr,
                     "filterhost: %s: %d of the input's Exif entries are left out (damaged, or not of the kind their "
                     "tag holds in a TIFF file)\n",
                     name.c_str(), exifLeftOut);

    const int channels = image.Channels();
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width)) &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height)) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(image.depth)) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels)) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (ok && colours == 4)
        ok = TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    if (ok && FileModeHasAlpha(image.mode)) {
        const uint16_t kind = image.metadata.tiffExtraSample ? uint16_t(image.metadata.tiffExtraSample)
                                                             : uint16_t(EXTRASAMPLE_UNASSALPHA);
        ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    if (ok && (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
               compression == COMPRESSION_DEFLATE))
        ok = TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    const FileMetadata& m = image.metadata;
    if (ok && !m.iccProfile.empty())
        ok = TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(m.iccProfile.size()), m.iccProfile.data());
    if (ok && m.hasResolution)
        ok = TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(m.xResolution)) &&
             TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(m.yResolution)) &&
             TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(m.resolutionUnit));
    // The file's own orientation tag, or the one of its Exif data: carried, never applied.
    const int orientation = m.orientation >= 1 && m.orientation <= 8 ? m.orientation : ExifOrientation(exif);
    if (ok && orientation != 0)
        ok = TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(orientation));
    if (ok)
        ok = SetPictureTags(tiff, exif);
    if (ok && exifOffsets.exif)
        ok = TIFFSetField(tiff, TIFFTAG_EXIFIFD, exifOffsets.exif);
    if (ok && exifOffsets.gps)
        ok = TIFFSetField(tiff, TIFFTAG_GPSIFD, exifOffsets.gps);
    // Strips of about 256 KiB: small enough to stay in cache, few enough to keep the index short.
    const size_t rowBytes = image.RowBytes();
    const uint32_t rowsPerStrip = uint32_t(std::clamp<size_t>((256u << 10) / rowBytes, 1, size_t(image.height)));
    if (ok)
        ok = TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (!ok)
        FailLibrary(name, messages, "cannot set the TIFF tags");

    // Strip s in the file's samples: CMYK's ink back from the host's light, and with `predict` the
    // horizontal predictor (each sample less its left neighbour's, per row), as libtiff applies it.
    const uint32_t strips = (uint32_t(image.height) + rowsPerStrip - 1) / rowsPerStrip;
    const bool deflate = compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
    auto prepare = [&](uint32_t s, std::vector<uint8_t>& strip, bool predict) {
        const uint32_t y = s * rowsPerStrip, rows = std::min<uint32_t>(rowsPerStrip, uint32_t(image.height) - y);
        const size_t bytes = rowBytes * rows;
        strip.resize(bytes);
        std::memcpy(strip.data(), image.Row(int(y)), bytes);
        const size_t count = bytes / image.BytesPerSample() / channels;
        if (colours == 4) {
            if (image.depth == 16) {
                auto* p = reinterpret_cast<uint16_t*>(strip.data());
                for (size_t i = 0; i < count; ++i)
                    for (int c = 0; c < 4; ++c)
                        p[i * channels + c] = uint16_t(65535 - p[i * channels + c]);
            } else {
                for (size_t i = 0; i < count; ++i)
                    for (int c = 0; c < 4; ++c)
                        strip[i * channels + c] = uint8_t(255 - strip[i * channels + c]);
            }
        }
        if (!predict)
            return;
        const size_t rowSamples = size_t(image.width) * channels;
        for (uint32_t r = 0; r < rows; ++r) {
            if (image.depth == 16) {
                auto* p = reinterpret_cast<uint16_t*>(strip.data()) + rowSamples * r;
                for (size_t i = rowSamples - 1; i >= size_t(channels); --i)
                    p[i] = uint16_t(p[i] - p[i - channels]);
            } else {
                uint8_t* p = strip.data() + rowSamples * r;
                for (size_t i = rowSamples - 1; i >= size_t(channels); --i)
                    p[i] = uint8_t(p[i] - p[i - channels]);
            }
        }
    };
    const int threads = deflate && !TIFFIsByteSwapped(tiff) ? std::min<int>(ProcessorCount(), int(strips)) : 1;
    if (threads > 1) {
        // Deflate strips compressed on several threads, a batch at a time, and written in order: one
        // zlib stream a strip at libtiff's default level, through libdeflate as libtiff itself does.
        const uint32_t batch = uint32_t(threads) * 4;
        std::vector<std::vector<uint8_t>> compressed(batch);
        for (uint32_t first = 0; first < strips; first += batch) {
            const uint32_t end = std::min(strips, first + batch);
            std::atomic<uint32_t> next{first};
            std::atomic<bool> failed{false};
            auto work = [&] {
                std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
                    libdeflate_alloc_compressor(6), libdeflate_free_compressor);
                std::vector<uint8_t> strip;
                for (uint32_t s = next++; s < end; s = next++) {
                    prepare(s, strip, true);
                    std::vector<uint8_t>& out = compressed[s - first];
                    size_t size = 0;
                    if (compressor) {
                        out.resize(libdeflate_zlib_compress_bound(compressor.get(), strip.size()));
                        size = libdeflate_zlib_compress(compressor.get(), strip.data(), strip.size(), out.data(),
                                                        out.size());
                    }
                    if (size == 0)
                        failed = true;
                    out.resize(size);
                }
            };
            {
                std::vector<std::jthread> team;
                for (int t = 1; t < threads; ++t)
                    team.emplace_back(work);
                work();
            }
            if (failed)
                Fail(name, "cannot compress a strip");
            for (uint32_t s = first; s < end; ++s)
                if (TIFFWriteRawStrip(tiff, s, compressed[s - first].data(), tmsize_t(compressed[s - first].size())) <
                    0)
                    FailLibrary(name, messages, "cannot write a strip");
            if (stop && stop())
                Fail(name, "interrupted");
        }
    } else {
        // libtiff's predictor works in place, so every strip goes through a copy.
        std::vector<uint8_t> strip;
        for (uint32_t s = 0; s < strips; ++s) {
            prepare(s, strip, false);
            if (TIFFWriteEncodedStrip(tiff, s, strip.data(), tmsize_t(strip.size())) < 0)
                FailLibrary(name, messages, "cannot write a strip");
            if (stop && stop())
                Fail(name, "interrupted");
        }
    }
    if (!TIFFWriteDirectory(tiff))
        FailLibrary(name, messages, "cannot finish the TIFF file");
    TIFFClose(tiff);
    handle.tiff = nullptr;
    if (messages.error[0])
        Fail(name, messages.error);
    if (std::fflush(file) != 0)
        Fail(name, std::strerror(errno));
}

} // namespace filterhost
