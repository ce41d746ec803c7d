// ExifBlock: a camera's Exif data as a JPEG's APP1 segment holds it ("Exif\0\0", then a small TIFF
// stream whose first directory describes the picture and points at the Exif and GPS directories),
// taken apart into its entries and put together again. This is the form filterhost carries Exif in
// (FileMetadata::exif); a TIFF file holds the same entries in its own directories instead.
//
// Kept: the picture directory's entries, the Exif directory's and the GPS directory's. Left out:
// the thumbnail's directory and the interoperability directory, and in the picture directory every
// entry that points at data of the stream (strips, the thumbnail, sub-directories).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace filterhost {

// TIFF field types as Exif uses them.
enum ExifType : uint16_t {
    EXIF_BYTE = 1,
    EXIF_ASCII = 2,
    EXIF_SHORT = 3,
    EXIF_LONG = 4,
    EXIF_RATIONAL = 5,
    EXIF_SBYTE = 6,
    EXIF_UNDEFINED = 7,
    EXIF_SSHORT = 8,
    EXIF_SLONG = 9,
    EXIF_SRATIONAL = 10,
    EXIF_FLOAT = 11,
    EXIF_DOUBLE = 12,
};

// Bytes of one value of the type; 0 for a type Exif does not use.
size_t ExifTypeSize(uint16_t type);

struct ExifEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    // count values in this machine's byte order; a rational is its numerator, then its denominator.
    std::vector<uint8_t> value;

    // Value i as a number (a rational divided out, 0 over 0 as 0).
    double Number(uint32_t i) const;
    // An ASCII value up to its first NUL.
    std::string Text() const;
};

struct ExifBlock {
    std::vector<ExifEntry> primary; // the picture's directory
    std::vector<ExifEntry> exif;
    std::vector<ExifEntry> gps;
    // Entries whose values lay outside the stream, left out by ParseExifBlock.
    int damagedEntries = 0;

    bool Empty() const { return primary.empty() && exif.empty() && gps.empty(); }
};

// A block whose header or directories cannot be read; what() says what is wrong.
class ExifDamaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes a block apart; throws ExifDamaged when its header or a directory cannot be read.
ExifBlock ParseExifBlock(const std::vector<uint8_t>& payload);

// The block in the APP1 form, little-endian, entries in the order of their tags.
std::vector<uint8_t> BuildExifBlock(const ExifBlock& block);

// Tags of the picture directory that matter here.
constexpr uint16_t kExifTagOrientation = 0x0112;
constexpr uint16_t kExifTagExifDirectory = 0x8769;
constexpr uint16_t kExifTagGpsDirectory = 0x8825;

} // namespace filterhost
