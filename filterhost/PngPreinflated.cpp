#include "filterhost/PngPreinflated.h"

#include "filterhost/PngRowsInflated.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace filterhost {
namespace {

constexpr size_t kStoredBlock = 65535; // the largest stored deflate block
constexpr size_t kBlockHeader = 5;     // final flag and type, LEN, NLEN
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};
constexpr uint64_t kLargestChunk = 0x7FFFFFFF;
constexpr size_t kRowsSlack = 16; // after the rows, for the unfiltering's last loads

// What the replacement chunk's stored blocks hold: rows of zeros with filter byte 0.
const uint8_t* Zeros()
{
    static const uint8_t zeros[kStoredBlock] = {};
    return zeros;
}

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void PutBigEndian32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint64_t BlockCount(uint64_t filtered) { return std::max<uint64_t>(1, (filtered + kStoredBlock - 1) / kStoredBlock); }

// Header of stored block k of `blocks` over `filtered` bytes.
void BlockHeader(uint64_t k, uint64_t blocks, uint64_t filtered, uint8_t* header)
{
    const uint64_t length = k + 1 < blocks ? kStoredBlock : filtered - k * kStoredBlock;
    header[0] = k + 1 == blocks ? 1 : 0;
    header[1] = uint8_t(length);
    header[2] = uint8_t(length >> 8);
    header[3] = uint8_t(~length);
    header[4] = uint8_t(~length >> 8);
}

// A buffer of its own, without the cost of clearing it first.
struct Buffer {
    explicit Buffer(size_t bytes) : p(bytes ? new (std::nothrow) uint8_t[bytes] : nullptr) {}
    ~Buffer() { delete[] p; }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    uint8_t* Release() { return std::exchange(p, nullptr); }
    uint8_t* p;
};

} // namespace

PngPreinflated::PngPreinflated(const uint8_t* data, size_t size, uint64_t maxRowBytes, bool checksums, bool (*stop)())
    : m_pData(data), m_nSize(size)
{
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0)
        return;
    // Every chunk, up to IEND: whole, with its CRC right, IHDR first, the IDAT chunks in one run.
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = -1, interlace = -1;
    std::vector<std::pair<size_t, size_t>> idat; // data offset and length of each IDAT chunk
    bool ended = false, idatDone = false;
    for (size_t p = 8; !ended;) {
        if (size - p < 12)
            return;
        const uint64_t length = BigEndian32(data + p);
        if (length > kLargestChunk || size - p - 12 < length)
            return;
        const uint8_t* type = data + p + 4;
        if (libdeflate_crc32(0, type, 4 + length) != BigEndian32(type + 4 + length))
            return;
        const bool isIdat = std::memcmp(type, "IDAT", 4) == 0;
        if (p == 8) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13)
                return;
            width = BigEndian32(type + 4);
            height = BigEndian32(type + 8);
            bitDepth = type[12];
            colourType = type[13];
            interlace = type[16];
        } else if (isIdat) {
            if (idatDone)
                return;
            if (idat.empty())
                m_nIdatStart = p;
            idat.emplace_back(p + 8, size_t(length));
        } else if (!idat.empty()) {
            idatDone = true;
        }
        ended = std::memcmp(type, "IEND", 4) == 0;
        p += 12 + length;
        if (!ended && !idatDone && isIdat)
            m_nIdatEnd = p;
    }
    int channels = 0;
    switch (colourType) {
    case 0:
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return; // palettes and unknown types: libpng's own road
    }
    if (idat.empty() || interlace != 0 || (bitDepth != 8 && bitDepth != 16) || width == 0 || height == 0)
        return;
    const uint64_t rowBytes = uint64_t(width) * uint64_t(channels) * uint64_t(bitDepth / 8);
    if (rowBytes * height > maxRowBytes)
        return;
    const uint64_t filtered = uint64_t(height) * (1 + rowBytes);
    const uint64_t chunkData = sizeof kZlibHeader + BlockCount(filtered) * kBlockHeader + filtered + 4;
    if (chunkData > kLargestChunk || filtered > SIZE_MAX)
        return;

    // Inflated and unfiltered side by side, straight from the chunks.
    std::vector<std::pair<const uint8_t*, size_t>> pieces;
    for (const auto& c : idat)
        pieces.emplace_back(data + c.first, c.second);
    Buffer rows{size_t(filtered) + kRowsSlack};
    if (!rows.p || !InflateAndUnfilterPngRows(pieces, rows.p, size_t(rowBytes), int(height), channels * (bitDepth / 8),
                                              bitDepth == 16, stop))
        return;

    m_nFiltered = filtered;
    m_nChunk = 8 + chunkData + 4;
    m_pFiltered = rows.Release();
    if (!checksums)
        return;
    // The check values of the zeros libpng reads.
    m_iAdler = 1;
    for (uint64_t at = 0; at < filtered; at += kStoredBlock)
        m_iAdler = libdeflate_adler32(m_iAdler, Zeros(), size_t(std::min<uint64_t>(kStoredBlock, filtered - at)));
    // The CRC of the chunk's type and data, the stored blocks' headers among the rows.
    uint32_t crc = libdeflate_crc32(0, "IDAT", 4);
    crc = libdeflate_crc32(crc, kZlibHeader, sizeof kZlibHeader);
    const uint64_t blocks = BlockCount(filtered);
    for (uint64_t k = 0; k < blocks; ++k) {
        uint8_t header[kBlockHeader];
        BlockHeader(k, blocks, filtered, header);
        crc = libdeflate_crc32(crc, header, sizeof header);
        const uint64_t first = k * kStoredBlock;
        crc = libdeflate_crc32(crc, Zeros(), size_t(std::min<uint64_t>(kStoredBlock, filtered - first)));
    }
    uint8_t adler[4];
    PutBigEndian32(adler, m_iAdler);
    m_iCrc = libdeflate_crc32(crc, adler, sizeof adler);
}

PngPreinflated::~PngPreinflated() { delete[] m_pFiltered; }

std::unique_ptr<uint8_t[]> PngPreinflated::TakeRows()
{
    return std::unique_ptr<uint8_t[]>(std::exchange(m_pFiltered, nullptr));
}

void PngPreinflated::ChunkBytes(uint64_t offset, uint8_t* out, size_t count)
{
    const uint64_t blocks = BlockCount(m_nFiltered);
    const uint64_t dataSize = m_nChunk - 12;
    while (count > 0) {
        uint8_t small[8];
        const uint8_t* from = nullptr;
        size_t n = 0;
        if (offset < 8) { // length and type
            PutBigEndian32(small, uint32_t(dataSize));
            std::memcpy(small + 4, "IDAT", 4);
            from = small + offset;
            n = size_t(8 - offset);
        } else if (offset < 8 + sizeof kZlibHeader) {
            from = kZlibHeader + (offset - 8);
            n = size_t(8 + sizeof kZlibHeader - offset);
        } else if (offset < 8 + dataSize - 4) { // the stored blocks
            const uint64_t at = offset - 8 - sizeof kZlibHeader;
            const uint64_t k = at / (kBlockHeader + kStoredBlock), within = at % (kBlockHeader + kStoredBlock);
            if (within < kBlockHeader) {
                BlockHeader(k, blocks, m_nFiltered, small);
                from = small + within;
                n = size_t(kBlockHeader - within);
            } else {
                const uint64_t first = k * kStoredBlock, length = std::min<uint64_t>(kStoredBlock, m_nFiltered - first);
                from = Zeros() + (within - kBlockHeader);
                n = size_t(length - (within - kBlockHeader));
            }
        } else if (offset < 8 + dataSize) { // the rows' Adler-32
            PutBigEndian32(small, m_iAdler);
            from = small + (offset - (8 + dataSize - 4));
            n = size_t(8 + dataSize - offset);
        } else { // the chunk's CRC
            PutBigEndian32(small, m_iCrc);
            from = small + (offset - (8 + dataSize));
            n = size_t(m_nChunk - offset);
        }
        n = std::min(n, count);
        std::memcpy(out, from, n);
        out += n;
        offset += n;
        count -= n;
    }
}

size_t PngPreinflated::Read(uint8_t* out, size_t count)
{
    const uint64_t total = m_nSize - (m_nIdatEnd - m_nIdatStart) + m_nChunk;
    count = size_t(std::min<uint64_t>(count, total - m_nPosition));
    size_t done = 0;
    while (done < count) {
        const uint64_t p = m_nPosition;
        size_t n = 0;
        if (p < m_nIdatStart) {
            n = size_t(std::min<uint64_t>(count - done, m_nIdatStart - p));
            std::memcpy(out + done, m_pData + p, n);
        } else if (p < m_nIdatStart + m_nChunk) {
            n = size_t(std::min<uint64_t>(count - done, m_nIdatStart + m_nChunk - p));
            ChunkBytes(p - m_nIdatStart, out + done, n);
        } else {
            const uint64_t source = p - m_nIdatStart - m_nChunk + m_nIdatEnd;
            n = size_t(std::min<uint64_t>(count - done, m_nSize - source));
            std::memcpy(out + done, m_pData + source, n);
        }
        done += n;
        m_nPosition += n;
    }
    return done;
}

} // namespace filterhost
