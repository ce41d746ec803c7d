#include "TiffFixtures.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fixtures {

void WriteTiff(const std::string& path, const filterhost::FileImage& image, const TiffLayout& layout)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        throw std::runtime_error("cannot create " + path);
    const int channels = image.Channels();
    const int bytes = image.BytesPerSample();
    const bool cmyk = filterhost::FileModeIsCmyk(image.mode);
    // Counts the colour samples of a pixel; channels beyond this count are extra samples. An RGBA
    // image with 4 channels has 3 colours, which leaves one extra.
    const int colours = cmyk                                                                                    ? 4
                        : (image.mode == filterhost::FileMode::RGB || image.mode == filterhost::FileMode::RGBA) ? 3
                                                                                                                : 1;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(image.depth));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 cmyk           ? PHOTOMETRIC_SEPARATED
                 : colours == 3 ? PHOTOMETRIC_RGB
                                : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(layout.compression));
    // The tag's count is fixed at 1, so this describes a single channel beyond the colours.
    if (channels > colours) {
        const uint16_t kind = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    const filterhost::FileMetadata& m = image.metadata;
    if (!m.iccProfile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(m.iccProfile.size()), m.iccProfile.data());
    if (m.hasResolution) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(m.xResolution));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(m.yResolution));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(m.resolutionUnit));
    }
    if (m.orientation)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(m.orientation));

    // The sample of plane c at (x, y) as stored in the file.
    auto stored = [&](int x, int y, int c, uint8_t* out) {
        const uint8_t* in = image.Row(y) + (size_t(x) * channels + c) * bytes;
        if (bytes == 2) {
            uint16_t v;
            std::memcpy(&v, in, 2);
            // Only the four ink planes are inverted, so a fifth channel keeps its value. In 16
            // bits a host sample of 0 is stored as 65535.
            if (cmyk && c < 4)
                v = uint16_t(65535 - v);
            std::memcpy(out, &v, 2);
        } else {
            *out = cmyk && c < 4 ? uint8_t(255 - *in) : *in;
        }
    };
    // Separate planes take one pass per channel with one sample per pixel; interleaved data takes
    // one pass holding the channels together. The loops below serve both cases through these two
    // numbers.
    const int planes = layout.separate ? channels : 1;
    const int perPixel = layout.separate ? 1 : channels;
    if (layout.tileSize > 0) {
        const int t = layout.tileSize;
        // TIFF requires tile sides to be multiples of 16, so layout.tileSize must be one.
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(t));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(t));
        std::vector<uint8_t> tile(size_t(t) * t * perPixel * bytes);
        for (int p = 0; p < planes; ++p)
            for (int ty = 0; ty < image.height; ty += t)
                for (int tx = 0; tx < image.width; tx += t) {
                    // Tiles at the right and bottom edges are only partly covered. With width 100
                    // and t = 64, the second tile fills columns 0 to 35, and the rest must be zero
                    // instead of samples left from the previous tile.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = ty; y < std::min(ty + t, image.height); ++y)
                        for (int x = tx; x < std::min(tx + t, image.width); ++x)
                            for (int c = 0; c < perPixel; ++c)
                                stored(x, y, layout.separate ? p : c,
                                       tile.data() + ((size_t(y - ty) * t + (x - tx)) * perPixel + c) * bytes);
                    TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(p));
                }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(layout.rowsPerStrip));
        std::vector<uint8_t> row(size_t(image.width) * perPixel * bytes);
        // The plane loop is outermost because libtiff expects the scanlines of a plane in
        // sequence, above all with compression.
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < image.height; ++y) {
                for (int x = 0; x < image.width; ++x)
                    for (int c = 0; c < perPixel; ++c)
                        stored(x, y, layout.separate ? p : c, row.data() + (size_t(x) * perPixel + c) * bytes);
                TIFFWriteScanline(tiff, row.data(), uint32_t(y), uint16_t(p));
            }
    }
    // Closing writes out buffered data and the directory, without which the file cannot be read
    // back.
    TIFFClose(tiff);
}

void WriteCameraTiff(const std::string& path, const filterhost::FileImage& image)
{
    if (image.mode != filterhost::FileMode::Grey || image.depth != 8)
        throw std::runtime_error("a camera TIFF fixture is 8-bit grey");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        throw std::runtime_error("cannot create " + path);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Camera maker");
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
    const uint64_t placeholder = 0;
    TIFFSetField(tiff, TIFFTAG_EXIFIFD, placeholder);
    TIFFSetField(tiff, TIFFTAG_GPSIFD, placeholder);
    for (int y = 0; y < image.height; ++y)
        TIFFWriteScanline(tiff, image.Row(y), uint32_t(y), 0);
    bool ok = TIFFWriteDirectory(tiff);

    uint64_t exif = 0, gps = 0;
    const uint16_t iso[] = {400};
    ok = ok && TIFFCreateEXIFDirectory(tiff) == 0 && TIFFSetField(tiff, EXIFTAG_EXPOSURETIME, 1.0 / 250) &&
         TIFFSetField(tiff, EXIFTAG_ISOSPEEDRATINGS, 1, iso) &&
         TIFFSetField(tiff, EXIFTAG_DATETIMEORIGINAL, "2026:12:31 23:59:58") && TIFFWriteCustomDirectory(tiff, &exif);
    TIFFFreeDirectory(tiff); // libtiff 4.5.0 does not free it when creating the next
    ok = ok && TIFFCreateGPSDirectory(tiff) == 0 && TIFFSetField(tiff, GPSTAG_LATITUDEREF, "N") &&
         TIFFSetField(tiff, GPSTAG_ALTITUDE, 123.5) && TIFFWriteCustomDirectory(tiff, &gps);
    ok = ok && TIFFSetDirectory(tiff, 0) && TIFFSetField(tiff, TIFFTAG_EXIFIFD, exif) &&
         TIFFSetField(tiff, TIFFTAG_GPSIFD, gps) && TIFFRewriteDirectory(tiff);
    TIFFClose(tiff);
    if (!ok)
        throw std::runtime_error("cannot write the camera TIFF " + path);
}

// The tag must be one that libtiff returns through a single uint16_t, such as compression or
// orientation, because value has room for no more. A file that cannot be opened also gives -1.
long TiffTag(const std::string& path, int tag)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return -1;
    uint16_t value = 0;
    const long result = TIFFGetField(tiff, uint32_t(tag), &value) ? long(value) : -1;
    TIFFClose(tiff);
    return result;
}

// Appends the decoded strips in file order, so a planar-separate file yields one whole plane after
// another. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> TiffRawSamples(const std::string& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return {};
    std::vector<uint8_t> samples;
    std::vector<uint8_t> strip(size_t(TIFFStripSize(tiff)));
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
        // The last strip may hold fewer rows than the buffer, so n, not the buffer size, tells how
        // much to keep. Ten rows at 4 per strip decode as 4, 4 and 2. A strip that fails returns
        // -1 and adds nothing.
        const tmsize_t n = TIFFReadEncodedStrip(tiff, s, strip.data(), tmsize_t(strip.size()));
        if (n > 0)
            samples.insert(samples.end(), strip.begin(), strip.begin() + n);
    }
    TIFFClose(tiff);
    return samples;
}

} // namespace fixtures
