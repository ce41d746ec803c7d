// A PNG file's image data inflated ahead of libpng. libpng inflates the IDAT stream with zlib, on
// one thread, and that is most of a PNG's reading time; ISA-L inflates it about three times as
// fast. So the image data is inflated here, and unfiltered in place into the image's own storage
// on a second thread as it comes (PngRowsInflated). libpng still reads the whole file, to check it and read its
// metadata as it does for any file, but with its IDAT chunks replaced by one chunk of rows of zeros (stored deflate
// blocks, no filter) that it reads into one scratch row: every other chunk it sees as it stands, and it costs little.
// Only files whose every chunk checks out take this road (the chunks' CRCs, one run of IDAT chunks that inflates to
// exactly the rows a non-interlaced image of 8 or 16 bits needs, every row's filter known); any other goes to libpng as
// it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace filterhost {

class PngPreinflated {
public:
    // Inflates data's image data when the file qualifies; Ready() answers whether it did. A file
    // whose rows would exceed maxRowBytes in all is left to libpng (which refuses it). checksums:
    // whether the replacement chunk gets its true CRC and Adler-32 (false when the reader checks
    // neither: they were checked on the file's own chunks and stream).
    // stop (may be null) is asked every few rows: true leaves the file to libpng (which asks again).
    PngPreinflated(const uint8_t* data, size_t size, uint64_t maxRowBytes, bool checksums, bool (*stop)() = nullptr);
    ~PngPreinflated();
    PngPreinflated(const PngPreinflated&) = delete;
    PngPreinflated& operator=(const PngPreinflated&) = delete;

    bool Ready() const { return m_pFiltered != nullptr; }
    // The unfiltered rows (16-bit samples in the machine's order), handed over as the image's
    // storage: row y at y × the row's bytes. Once only.
    std::unique_ptr<uint8_t[]> TakeRows();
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
