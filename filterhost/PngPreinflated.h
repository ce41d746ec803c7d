// A PNG file's image data inflated at once, ahead of libpng. libpng inflates the IDAT stream with
// zlib, on one thread, and that is most of a PNG's reading time; libdeflate inflates a whole stream
// about twice as fast. So the image data is inflated here, and libpng reads the file with its IDAT
// chunks replaced by one chunk holding the same filtered rows as stored (uncompressed) deflate
// blocks: libpng still checks, unfilters and converts every row, and sees every other chunk as it
// stands, so the pixels and the metadata come out as they would. Only files whose every chunk checks
// out take this road (the chunks' CRCs, one run of IDAT chunks that inflates to exactly the rows a
// non-interlaced image of 8 or 16 bits needs); any other goes to libpng as it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filterhost {

class PngPreinflated {
public:
    // Inflates data's image data when the file qualifies; Ready() answers whether it did. A file
    // whose rows would exceed maxRowBytes in all is left to libpng (which refuses it). checksums:
    // whether the replacement chunk gets its true CRC and Adler-32 (false when the reader checks
    // neither: they were checked on the file's own chunks and stream).
    PngPreinflated(const uint8_t* data, size_t size, uint64_t maxRowBytes, bool checksums);
    ~PngPreinflated();
    PngPreinflated(const PngPreinflated&) = delete;
    PngPreinflated& operator=(const PngPreinflated&) = delete;

    bool Ready() const { return m_pFiltered != nullptr; }
    // The file as libpng is to read it, from its start: up to count bytes at the current position
    // into out; answers how many (fewer only at the end).
    size_t Read(uint8_t* out, size_t count);

private:
    // Bytes of the replacement chunk at [offset, offset + count) of it.
    void ChunkBytes(uint64_t offset, uint8_t* out, size_t count);

    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nIdatStart = 0, m_nIdatEnd = 0; // the IDAT chunks' span in the file
    uint8_t* m_pFiltered = nullptr;          // the rows, each with its filter byte (a large block)
    uint64_t m_nFiltered = 0;
    uint64_t m_nChunk = 0; // the replacement chunk's bytes: length, type, data, CRC
    uint32_t m_iAdler = 1, m_iCrc = 0;
    uint64_t m_nPosition = 0; // in the stream libpng reads
};

} // namespace filterhost
