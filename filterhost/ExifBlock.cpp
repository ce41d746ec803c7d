#include "filterhost/ExifBlock.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace filterhost {
namespace {

constexpr uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t kHeaderSize = sizeof kHeader;
constexpr size_t kEntrySize = 12;
constexpr uint16_t kTypeDirectory = 13; // a LONG that is a directory's offset
constexpr uint16_t kTagInteroperability = 0xA005;

// Entries of the picture directory that point at data of the stream; the data is not kept, so
// neither are they.
bool PointsIntoTheStream(uint16_t tag)
{
    switch (tag) {
    case 0x0111: // strip offsets
    case 0x0117: // strip byte counts
    case 0x0144: // tile offsets
    case 0x0145: // tile byte counts
    case 0x014A: // sub-directories
    case 0x0201: // the thumbnail's JPEG data
    case 0x0202: // and its length
    case kExifTagExifDirectory:
    case kExifTagGpsDirectory:
    case kTagInteroperability:
        return true;
    default:
        return false;
    }
}

// Bytes swapped as a unit when the stream's byte order is not the machine's.
size_t SwapUnit(uint16_t type)
{
    const size_t size = ExifTypeSize(type);
    return type == EXIF_RATIONAL || type == EXIF_SRATIONAL ? 4 : size;
}

void SwapUnits(uint8_t* bytes, size_t size, size_t unit)
{
    if (unit < 2)
        return;
    for (size_t i = 0; i + unit <= size; i += unit)
        std::reverse(bytes + i, bytes + i + unit);
}

// The TIFF stream of a block, read in its own byte order; every read is inside it (checked by callers).
class StreamReader {
public:
    StreamReader(const uint8_t* data, size_t size) : m_pData(data), m_iSize(size)
    {
        if (size < 8)
            throw ExifDamaged("its header is cut short");
        if (data[0] == 'I' && data[1] == 'I')
            m_bBig = false;
        else if (data[0] == 'M' && data[1] == 'M')
            m_bBig = true;
        else
            throw ExifDamaged("it does not start with a TIFF byte order mark");
        if (U16(2) != 42)
            throw ExifDamaged("its header lacks the TIFF number 42");
    }

    size_t Size() const { return m_iSize; }
    bool Swapped() const { return m_bBig != (std::endian::native == std::endian::big); }

    uint16_t U16(size_t at) const
    {
        const uint8_t* p = m_pData + at;
        return m_bBig ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    }
    uint32_t U32(size_t at) const
    {
        const uint8_t* p = m_pData + at;
        return m_bBig ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                      : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    const uint8_t* At(size_t at) const { return m_pData + at; }

private:
    const uint8_t* m_pData;
    size_t m_iSize;
    bool m_bBig = false;
};

struct Pointer {
    uint16_t tag;
    uint32_t offset;
};

// One directory's entries. Pointer entries are collected into `pointers` when asked for, and never
// kept as entries; an entry whose value lies outside the stream is counted and left out.
std::vector<ExifEntry> ReadDirectory(const StreamReader& s, uint32_t offset, const char* which, bool primary,
                                     int& damaged, std::vector<Pointer>* pointers)
{
    if (offset < 8 || offset >= s.Size() || s.Size() - offset < 2)
        throw ExifDamaged(std::string("its ") + which + " directory lies outside the block");
    const uint16_t count = s.U16(offset);
    if ((s.Size() - offset - 2) / kEntrySize < count)
        throw ExifDamaged(std::string("its ") + which + " directory runs past the end of the block");
    std::vector<ExifEntry> entries;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t e = offset + 2 + kEntrySize * i;
        ExifEntry entry;
        entry.tag = s.U16(e);
        entry.type = s.U16(e + 2);
        entry.count = s.U32(e + 4);
        if (entry.tag == kExifTagExifDirectory || entry.tag == kExifTagGpsDirectory) {
            if (pointers && (entry.type == EXIF_LONG || entry.type == kTypeDirectory) && entry.count == 1)
                pointers->push_back({entry.tag, s.U32(e + 8)});
            continue;
        }
        if ((primary && PointsIntoTheStream(entry.tag)) || entry.tag == kTagInteroperability)
            continue;
        const size_t size = ExifTypeSize(entry.type);
        if (size == 0)
            continue; // a type this reader does not know: its size is unknown, so is its value
        if (std::any_of(entries.begin(), entries.end(), [&](const ExifEntry& x) { return x.tag == entry.tag; }))
            continue; // a tag twice: the first one holds
        if (entry.count > s.Size() / size) {
            ++damaged;
            continue;
        }
        const size_t bytes = size * entry.count;
        const size_t at = bytes <= 4 ? e + 8 : s.U32(e + 8);
        if (at > s.Size() || s.Size() - at < bytes) {
            ++damaged;
            continue;
        }
        entry.value.assign(s.At(at), s.At(at) + bytes);
        if (s.Swapped())
            SwapUnits(entry.value.data(), bytes, SwapUnit(entry.type));
        entries.push_back(std::move(entry));
    }
    return entries;
}

template <class T>
T Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Little-endian output with room reserved up front.
class StreamWriter {
public:
    explicit StreamWriter(size_t size) : m_Bytes(size, 0) {}
    void U16(size_t at, uint16_t v)
    {
        m_Bytes[at] = uint8_t(v);
        m_Bytes[at + 1] = uint8_t(v >> 8);
    }
    void U32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    void Bytes(size_t at, const uint8_t* data, size_t size) { std::memcpy(m_Bytes.data() + at, data, size); }
    void Value(size_t at, const ExifEntry& entry)
    {
        if (entry.value.empty())
            return;
        std::memcpy(m_Bytes.data() + at, entry.value.data(), entry.value.size());
        if (std::endian::native == std::endian::big)
            SwapUnits(m_Bytes.data() + at, entry.value.size(), SwapUnit(entry.type));
    }
    std::vector<uint8_t> Take() { return std::move(m_Bytes); }

private:
    std::vector<uint8_t> m_Bytes;
};

size_t OutOfLineBytes(const ExifEntry& entry)
{
    const size_t bytes = entry.value.size();
    return bytes <= 4 ? 0 : bytes + (bytes & 1);
}

size_t DirectoryBytes(const std::vector<ExifEntry>& entries)
{
    size_t bytes = 2 + kEntrySize * entries.size() + 4;
    for (const ExifEntry& entry : entries)
        bytes += OutOfLineBytes(entry);
    return bytes;
}

// Writes the directory at `offset` (from the stream's start, `base` in the output), its values after it.
void WriteDirectory(StreamWriter& w, size_t base, size_t offset, std::vector<ExifEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
    w.U16(base + offset, uint16_t(entries.size()));
    size_t data = offset + 2 + kEntrySize * entries.size() + 4;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ExifEntry& entry = entries[i];
        const size_t e = base + offset + 2 + kEntrySize * i;
        w.U16(e, entry.tag);
        w.U16(e + 2, entry.type);
        w.U32(e + 4, entry.count);
        if (entry.value.size() <= 4) {
            w.Value(e + 8, entry);
        } else {
            w.U32(e + 8, uint32_t(data));
            w.Value(base + data, entry);
            data += OutOfLineBytes(entry);
        }
    }
    // The next directory's offset stays 0: no thumbnail directory follows.
}

ExifEntry PointerEntry(uint16_t tag, size_t offset)
{
    ExifEntry entry;
    entry.tag = tag;
    entry.type = EXIF_LONG;
    entry.count = 1;
    const uint32_t v = uint32_t(offset);
    entry.value.resize(4);
    std::memcpy(entry.value.data(), &v, 4);
    return entry;
}

} // namespace

size_t ExifTypeSize(uint16_t type)
{
    switch (type) {
    case EXIF_BYTE:
    case EXIF_ASCII:
    case EXIF_SBYTE:
    case EXIF_UNDEFINED:
        return 1;
    case EXIF_SHORT:
    case EXIF_SSHORT:
        return 2;
    case EXIF_LONG:
    case EXIF_SLONG:
    case EXIF_FLOAT:
        return 4;
    case EXIF_RATIONAL:
    case EXIF_SRATIONAL:
    case EXIF_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

double ExifEntry::Number(uint32_t i) const
{
    const size_t size = ExifTypeSize(type);
    if (i >= count || size == 0 || value.size() < size * (size_t(i) + 1))
        return 0;
    const uint8_t* p = value.data() + size * i;
    auto ratio = [](double n, double d) { return d == 0 ? 0.0 : n / d; };
    switch (type) {
    case EXIF_BYTE:
    case EXIF_UNDEFINED:
        return p[0];
    case EXIF_SBYTE:
        return int8_t(p[0]);
    case EXIF_SHORT:
        return Load<uint16_t>(p);
    case EXIF_SSHORT:
        return Load<int16_t>(p);
    case EXIF_LONG:
        return Load<uint32_t>(p);
    case EXIF_SLONG:
        return Load<int32_t>(p);
    case EXIF_RATIONAL:
        return ratio(Load<uint32_t>(p), Load<uint32_t>(p + 4));
    case EXIF_SRATIONAL:
        return ratio(Load<int32_t>(p), Load<int32_t>(p + 4));
    case EXIF_FLOAT:
        return Load<float>(p);
    case EXIF_DOUBLE:
        return Load<double>(p);
    default:
        return 0;
    }
}

std::string ExifEntry::Text() const
{
    const auto end = std::find(value.begin(), value.end(), uint8_t(0));
    return std::string(value.begin(), end);
}

ExifBlock ParseExifBlock(const std::vector<uint8_t>& payload)
{
    if (payload.size() < kHeaderSize || std::memcmp(payload.data(), kHeader, kHeaderSize) != 0)
        throw ExifDamaged("it does not start with \"Exif\"");
    const StreamReader stream(payload.data() + kHeaderSize, payload.size() - kHeaderSize);
    ExifBlock block;
    std::vector<Pointer> pointers;
    block.primary = ReadDirectory(stream, stream.U32(4), "first", true, block.damagedEntries, &pointers);
    for (const Pointer& p : pointers) {
        const bool exif = p.tag == kExifTagExifDirectory;
        std::vector<ExifEntry>& into = exif ? block.exif : block.gps;
        if (into.empty())
            into = ReadDirectory(stream, p.offset, exif ? "Exif" : "GPS", false, block.damagedEntries, nullptr);
    }
    return block;
}

std::vector<uint8_t> BuildExifBlock(const ExifBlock& block)
{
    std::vector<ExifEntry> primary = block.primary;
    constexpr size_t kStreamHeader = 8;
    // The pointers take their places in the first directory, whose size they change: counted first.
    const size_t pointers = size_t(!block.exif.empty()) + size_t(!block.gps.empty());
    const size_t primaryBytes = DirectoryBytes(primary) + kEntrySize * pointers;
    const size_t exifOffset = kStreamHeader + primaryBytes;
    const size_t gpsOffset = exifOffset + (block.exif.empty() ? 0 : DirectoryBytes(block.exif));
    const size_t end = gpsOffset + (block.gps.empty() ? 0 : DirectoryBytes(block.gps));
    if (end > UINT32_MAX)
        throw ExifDamaged("it is larger than a TIFF stream of 4 GiB holds");
    if (!block.exif.empty())
        primary.push_back(PointerEntry(kExifTagExifDirectory, exifOffset));
    if (!block.gps.empty())
        primary.push_back(PointerEntry(kExifTagGpsDirectory, gpsOffset));

    StreamWriter out(kHeaderSize + end);
    out.Bytes(0, kHeader, kHeaderSize);
    const size_t base = kHeaderSize;
    out.Bytes(base, reinterpret_cast<const uint8_t*>("II"), 2);
    out.U16(base + 2, 42);
    out.U32(base + 4, uint32_t(kStreamHeader));
    WriteDirectory(out, base, kStreamHeader, std::move(primary));
    if (!block.exif.empty())
        WriteDirectory(out, base, exifOffset, block.exif);
    if (!block.gps.empty())
        WriteDirectory(out, base, gpsOffset, block.gps);
    return out.Take();
}

} // namespace filterhost
