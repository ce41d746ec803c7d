// libFuzzer target: arbitrary bytes as the Exif block of a JPEG or PNG input, taken apart, built
// again, written into a TIFF file's Exif and GPS directories and read back out of them. Nothing may
// crash, leak or print; a block that was taken apart builds into one that reads the same, and what
// the TIFF reader gives back is always a readable block.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "filterhost/ExifBlock.h"
#include "filterhost/HostError.h"
#include "filterhost/TiffExif.h"
#include "filterhost/TiffFile.h"

namespace {

using filterhost::ExifBlock;
using filterhost::ExifEntry;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// A growing file in memory for libtiff to write into.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

tmsize_t Read(thandle_t h, void* out, tmsize_t count)
{
    auto* f = static_cast<MemoryFile*>(h);
    const size_t n = std::min(size_t(count), f->bytes.size() - std::min(f->position, f->bytes.size()));
    if (n)
        std::memcpy(out, f->bytes.data() + f->position, n);
    f->position += n;
    return tmsize_t(n);
}

tmsize_t Write(thandle_t h, void* data, tmsize_t count)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (f->bytes.size() < f->position + size_t(count))
        f->bytes.resize(f->position + size_t(count));
    std::memcpy(f->bytes.data() + f->position, data, size_t(count));
    f->position += size_t(count);
    return count;
}

toff_t Seek(thandle_t h, toff_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    const size_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->bytes.size() : 0;
    if (offset > (toff_t(1) << 32))
        return toff_t(-1);
    f->position = base + size_t(offset);
    return f->position;
}

int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

std::vector<ExifEntry> ByTag(std::vector<ExifEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
    return entries;
}

bool Same(const std::vector<ExifEntry>& a, const std::vector<ExifEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].tag != b[i].tag || a[i].type != b[i].type || a[i].count != b[i].count || a[i].value != b[i].value)
            return false;
    return true;
}

// A 1 x 1 grey TIFF file with the block in its directories.
std::vector<uint8_t> TiffWith(const ExifBlock& block)
{
    MemoryFile file;
    TIFF* tiff = TIFFClientOpen("fuzz.tif", "w", &file, Read, Write, Seek, Close, Size, Map, Unmap);
    if (!tiff)
        return {};
    filterhost::TiffExifOffsets offsets;
    int leftOut = 0;
    bool ok = filterhost::WriteExifDirectories(tiff, block, offsets, leftOut);
    ok = ok && TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1u) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u) &&
         TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
         TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) && filterhost::SetPictureTags(tiff, block);
    if (ok && offsets.exif)
        ok = TIFFSetField(tiff, TIFFTAG_EXIFIFD, offsets.exif);
    if (ok && offsets.gps)
        ok = TIFFSetField(tiff, TIFFTAG_GPSIFD, offsets.gps);
    uint8_t pixel = 7;
    ok = ok && TIFFWriteEncodedStrip(tiff, 0, &pixel, 1) == 1 && TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    return ok ? file.bytes : std::vector<uint8_t>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)quiet;
    ExifBlock block;
    try {
        block = filterhost::ParseExifBlock(std::vector<uint8_t>(data, data + size));
    } catch (const filterhost::ExifDamaged&) {
        return 0;
    }
    const ExifBlock again = filterhost::ParseExifBlock(filterhost::BuildExifBlock(block));
    Check(again.damagedEntries == 0);
    Check(Same(ByTag(block.primary), again.primary) && Same(ByTag(block.exif), again.exif) &&
          Same(ByTag(block.gps), again.gps));

    const std::vector<uint8_t> tiff = TiffWith(block);
    if (tiff.empty())
        return 0;
    try {
        const filterhost::FileImage image = filterhost::DecodeTiff(tiff.data(), tiff.size(), "fuzz.tif");
        if (!image.metadata.exif.empty())
            filterhost::ParseExifBlock(image.metadata.exif); // throws ExifDamaged, which is a fault here
    } catch (const filterhost::HostError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
