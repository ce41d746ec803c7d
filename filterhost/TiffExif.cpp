#include "filterhost/TiffExif.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace filterhost {
namespace {

constexpr uint16_t kPictureTextTags[] = {
    TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,   TIFFTAG_MODEL,        TIFFTAG_SOFTWARE,
    TIFFTAG_DATETIME,         TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT,
};
constexpr uint16_t kTagInteroperability = 0xA005;

bool IsPictureTextTag(uint16_t tag)
{
    return std::find(std::begin(kPictureTextTags), std::end(kPictureTextTags), tag) != std::end(kPictureTextTags);
}

bool IsByteType(uint16_t type) { return type == EXIF_BYTE || type == EXIF_SBYTE || type == EXIF_UNDEFINED; }

bool IsIntegerType(uint16_t type)
{
    return IsByteType(type) || type == EXIF_SHORT || type == EXIF_SSHORT || type == EXIF_LONG || type == EXIF_SLONG;
}

// A kind of number an Exif entry can hold (a sub-directory's offset is none).
bool IsNumberType(TIFFDataType type)
{
    return IsIntegerType(uint16_t(type)) || type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT ||
           type == TIFF_DOUBLE;
}

bool IsSigned(uint16_t type)
{
    return type == EXIF_SBYTE || type == EXIF_SSHORT || type == EXIF_SLONG || type == EXIF_SRATIONAL;
}

template <class T>
void Store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

template <class T>
T Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A number into a tag's storage in libtiff (an integer of the tag's width, or a float or double).
void StoreNumber(uint8_t* p, double v, TIFFDataType type, int size)
{
    if (!std::isfinite(v))
        v = 0;
    if (IsIntegerType(uint16_t(type))) {
        const double lo = IsSigned(uint16_t(type)) ? -std::ldexp(1.0, size * 8 - 1) : 0.0;
        const double hi = IsSigned(uint16_t(type)) ? std::ldexp(1.0, size * 8 - 1) - 1 : std::ldexp(1.0, size * 8) - 1;
        const auto n = static_cast<int64_t>(std::clamp(std::round(v), lo, hi));
        switch (size) {
        case 1:
            Store(p, uint8_t(n));
            return;
        case 2:
            Store(p, uint16_t(n));
            return;
        case 4:
            Store(p, uint32_t(n));
            return;
        default:
            Store(p, uint64_t(n));
            return;
        }
    }
    if (size == 4)
        Store(p, float(v));
    else
        Store(p, v);
}

// One entry onto the current directory, converted to what libtiff keeps for its tag.
bool SetEntry(TIFF* tiff, const ExifEntry& entry)
{
    const TIFFField* field = TIFFFindField(tiff, entry.tag, TIFF_ANY);
    if (!field || TIFFFieldIsAnonymous(field) || entry.count == 0)
        return false;
    const TIFFDataType type = TIFFFieldDataType(field);
    const bool passCount = TIFFFieldPassCount(field) != 0;
    if (type == TIFF_ASCII) {
        if (entry.type != EXIF_ASCII || passCount)
            return false;
        return TIFFSetField(tiff, entry.tag, entry.Text().c_str()) != 0;
    }
    if (entry.type == EXIF_ASCII || !IsNumberType(type))
        return false;
    const int size = TIFFFieldSetGetSize(field);
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return false;
    uint32_t count = entry.count;
    const int fixed = TIFFFieldReadCount(field);
    if (!passCount) {
        if (fixed < 1 || entry.count < uint32_t(fixed))
            return false;
        count = uint32_t(fixed);
    }
    const int countSize = TIFFFieldSetGetCountSize(field);
    if (passCount && countSize == 2 && count > UINT16_MAX)
        return false;
    std::vector<uint8_t> storage(size_t(size) * count);
    if (IsByteType(uint16_t(type)) && IsByteType(entry.type))
        std::memcpy(storage.data(), entry.value.data(), count); // bytes as they are
    else
        for (uint32_t i = 0; i < count; ++i)
            StoreNumber(storage.data() + size_t(size) * i, entry.Number(i), type, size);
    const uint8_t* p = storage.data();
    if (passCount)
        return (countSize == 4 ? TIFFSetField(tiff, entry.tag, count, p)
                               : TIFFSetField(tiff, entry.tag, int(count), p)) != 0;
    if (count > 1)
        return TIFFSetField(tiff, entry.tag, p) != 0;
    // A single value goes by value, as the variable arguments promote it.
    if (type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE)
        return TIFFSetField(tiff, entry.tag, size == 4 ? double(Load<float>(p)) : Load<double>(p)) != 0;
    switch (size) {
    case 1:
        return TIFFSetField(tiff, entry.tag, int(IsSigned(uint16_t(type)) ? Load<int8_t>(p) : Load<uint8_t>(p))) != 0;
    case 2:
        return TIFFSetField(tiff, entry.tag, int(IsSigned(uint16_t(type)) ? Load<int16_t>(p) : Load<uint16_t>(p))) != 0;
    case 4:
        return TIFFSetField(tiff, entry.tag, Load<uint32_t>(p)) != 0;
    default:
        return TIFFSetField(tiff, entry.tag, Load<uint64_t>(p)) != 0;
    }
}

// The nearest fraction of 32-bit terms within the relative tolerance, by continued fractions:
// 0.004 stored as a float comes back as 1/250.
std::pair<uint32_t, uint32_t> Fraction(double v, double tolerance, uint32_t limit)
{
    if (!(v > 0))
        return {0, 1};
    if (v >= limit)
        return {limit, 1};
    uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double x = v;
    for (int i = 0; i < 64; ++i) {
        const double a = std::floor(x);
        const uint64_t h2 = uint64_t(a) * h1 + h0, k2 = uint64_t(a) * k1 + k0;
        if (a > limit || h2 > limit || k2 > limit)
            break;
        h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        if (std::fabs(double(h1) / double(k1) - v) <= v * tolerance || x - a <= 0)
            break;
        x = 1 / (x - a);
    }
    if (k1 == 0)
        return {limit, 1};
    return {uint32_t(h1), uint32_t(k1)};
}

// What libtiff holds for the current directory's tag, as an Exif entry; false for what Exif does
// not hold (an unknown kind, a sub-directory).
bool GetEntry(TIFF* tiff, uint32_t tag, ExifEntry& entry)
{
    const TIFFField* field = TIFFFindField(tiff, tag, TIFF_ANY);
    if (!field || tag > UINT16_MAX || tag == kTagInteroperability)
        return false;
    const TIFFDataType type = TIFFFieldDataType(field);
    const size_t typeSize = ExifTypeSize(uint16_t(type));
    if (type != TIFF_ASCII && !IsNumberType(type))
        return false;
    entry.tag = uint16_t(tag);
    entry.type = uint16_t(type);
    const bool passCount = TIFFFieldPassCount(field) != 0;
    if (type == TIFF_ASCII && !passCount) {
        char* text = nullptr;
        if (!TIFFGetField(tiff, tag, &text) || !text)
            return false;
        entry.value.assign(text, text + std::strlen(text) + 1);
        entry.count = uint32_t(entry.value.size());
        return true;
    }
    const int size = TIFFFieldSetGetSize(field);
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return false;
    const uint8_t* data = nullptr;
    uint32_t count = 0;
    uint64_t single = 0; // room for one value of any kind
    if (passCount) {
        void* p = nullptr;
        if (TIFFFieldSetGetCountSize(field) == 4) {
            if (!TIFFGetField(tiff, tag, &count, &p))
                return false;
        } else {
            uint16_t n = 0;
            if (!TIFFGetField(tiff, tag, &n, &p))
                return false;
            count = n;
        }
        data = static_cast<const uint8_t*>(p);
    } else if (TIFFFieldReadCount(field) > 1) {
        void* p = nullptr;
        if (!TIFFGetField(tiff, tag, &p))
            return false;
        data = static_cast<const uint8_t*>(p);
        count = uint32_t(TIFFFieldReadCount(field));
    } else {
        if (!TIFFGetField(tiff, tag, &single))
            return false;
        data = reinterpret_cast<const uint8_t*>(&single);
        count = 1;
    }
    if (count == 0 || !data)
        return false;
    entry.count = count;
    entry.value.resize(typeSize * count);
    const bool rational = type == TIFF_RATIONAL || type == TIFF_SRATIONAL;
    if (!rational) {
        if (size_t(size) != typeSize)
            return false;
        std::memcpy(entry.value.data(), data, entry.value.size());
        return true;
    }
    // Rationals are kept as floats or doubles: back into fractions, near to what the storage keeps.
    const double tolerance = size == 4 ? 0x1p-24 : 0x1p-50;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = data + size_t(size) * i;
        const double v = size == 4 ? double(Load<float>(p)) : Load<double>(p);
        uint8_t* out = entry.value.data() + 8 * size_t(i);
        if (type == TIFF_SRATIONAL) {
            const auto [n, d] = Fraction(std::fabs(v), tolerance, INT32_MAX);
            Store(out, v < 0 ? -int32_t(n) : int32_t(n));
            Store(out + 4, int32_t(d));
        } else {
            const auto [n, d] = Fraction(v, tolerance, UINT32_MAX);
            Store(out, n);
            Store(out + 4, d);
        }
    }
    return true;
}

std::vector<ExifEntry> CurrentEntries(TIFF* tiff)
{
    std::vector<ExifEntry> entries;
    const int count = TIFFGetTagListCount(tiff);
    for (int i = 0; i < count; ++i) {
        ExifEntry entry;
        if (GetEntry(tiff, TIFFGetTagListEntry(tiff, i), entry))
            entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

bool WriteExifDirectories(TIFF* tiff, const ExifBlock& block, TiffExifOffsets& offsets, int& leftOut)
{
    offsets = {};
    for (const bool exif : {true, false}) {
        const std::vector<ExifEntry>& entries = exif ? block.exif : block.gps;
        if (entries.empty())
            continue;
        // Creating a directory does not free the one before in every libtiff (4.5.0 keeps it).
        TIFFFreeDirectory(tiff);
        if ((exif ? TIFFCreateEXIFDirectory(tiff) : TIFFCreateGPSDirectory(tiff)) != 0)
            return false;
        int set = 0;
        for (const ExifEntry& entry : entries) {
            const bool ok = SetEntry(tiff, entry);
            set += ok;
            leftOut += !ok;
        }
        if (set > 0 && !TIFFWriteCustomDirectory(tiff, exif ? &offsets.exif : &offsets.gps))
            return false;
    }
    // A fresh directory for the image, as libtiff starts one after writing an image's.
    TIFFFreeDirectory(tiff);
    TIFFCreateDirectory(tiff);
    return true;
}

bool SetPictureTags(TIFF* tiff, const ExifBlock& block)
{
    for (const ExifEntry& entry : block.primary)
        if (IsPictureTextTag(entry.tag) && entry.type == EXIF_ASCII &&
            !TIFFSetField(tiff, entry.tag, entry.Text().c_str()))
            return false;
    return true;
}

int ExifOrientation(const ExifBlock& block)
{
    for (const ExifEntry& entry : block.primary)
        if (entry.tag == kExifTagOrientation && IsIntegerType(entry.type) && entry.count >= 1) {
            const double v = entry.Number(0);
            return v >= 1 && v <= 8 ? int(v) : 0;
        }
    return 0;
}

TiffExifSource ReadPictureTags(TIFF* tiff)
{
    TiffExifSource source;
    for (const uint16_t tag : kPictureTextTags) {
        char* text = nullptr;
        if (TIFFGetField(tiff, tag, &text) && text) {
            ExifEntry entry;
            entry.tag = tag;
            entry.type = EXIF_ASCII;
            entry.value.assign(text, text + std::strlen(text) + 1);
            entry.count = uint32_t(entry.value.size());
            source.block.primary.push_back(std::move(entry));
        }
    }
    uint16_t orientation = 0;
    if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation)) {
        ExifEntry entry;
        entry.tag = kExifTagOrientation;
        entry.type = EXIF_SHORT;
        entry.count = 1;
        entry.value.resize(2);
        Store(entry.value.data(), orientation);
        source.block.primary.push_back(std::move(entry));
    }
    uint64_t offset = 0;
    if (TIFFGetField(tiff, TIFFTAG_EXIFIFD, &offset))
        source.offsets.exif = offset;
    offset = 0;
    if (TIFFGetField(tiff, TIFFTAG_GPSIFD, &offset))
        source.offsets.gps = offset;
    return source;
}

std::vector<uint8_t> ReadExifDirectories(TIFF* tiff, TiffExifSource source)
{
    if (source.offsets.exif && TIFFReadEXIFDirectory(tiff, source.offsets.exif))
        source.block.exif = CurrentEntries(tiff);
    if (source.offsets.gps && TIFFReadGPSDirectory(tiff, source.offsets.gps))
        source.block.gps = CurrentEntries(tiff);
    if (source.block.exif.empty() && source.block.gps.empty())
        return {};
    return BuildExifBlock(source.block);
}

} // namespace filterhost
