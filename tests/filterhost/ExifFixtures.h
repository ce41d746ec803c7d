// Exif blocks for the tests, made byte by byte here (not through the code under test) in either byte
// order, as a camera writes them into a JPEG's APP1 segment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filterhost/ExifBlock.h"

namespace fixtures {

// One entry as written: its elements (for a rational: numerator, denominator, …; for ASCII and
// UNDEFINED: the bytes).
struct RawEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint32_t> elements;
    uint32_t valueOffset = 0; // when not 0: the value's offset written as it is (for damaged blocks)
};

RawEntry Text(uint16_t tag, const std::string& text);          // ASCII, its NUL included
RawEntry Bytes(uint16_t tag, const std::string& bytes);        // UNDEFINED
RawEntry Pointer(uint16_t tag, uint32_t offset);               // a LONG
RawEntry Rationals(uint16_t tag, std::vector<uint32_t> terms); // numerator, denominator, …

// A TIFF stream in a block, its directories placed one after the other.
class ExifMaker {
public:
    explicit ExifMaker(bool bigEndian);
    // Places a directory (its values after it) and returns its offset in the stream.
    uint32_t Directory(const std::vector<RawEntry>& entries, uint32_t next = 0);
    // The first directory's offset in the header.
    void First(uint32_t offset);
    std::vector<uint8_t> Payload() const; // "Exif\0\0", then the stream
    std::vector<uint8_t>& Stream() { return m_Stream; }

private:
    void Put(size_t at, uint32_t v, int bytes);
    bool m_bBig;
    std::vector<uint8_t> m_Stream;
};

// A camera's block: the picture (make, model, orientation 6, resolution), the Exif directory
// (exposure 1/250, ISO 400, version, a maker note, the time taken, an interoperability pointer),
// the GPS directory (north 52° 30' 12.34"), and a thumbnail's directory after the first.
std::vector<uint8_t> CameraExif(bool bigEndian);

// "" when both blocks hold the same entries with the same numbers and texts (types may differ:
// a rational 1234/100 may come back as 617/50); otherwise what differs.
std::string ExifDifference(const filterhost::ExifBlock& expected, const filterhost::ExifBlock& actual);

} // namespace fixtures
