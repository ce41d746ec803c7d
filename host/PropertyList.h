// The plug-in property list (PiPL) container in its binary form, as a host reads it from a plug-in
// file before loading any of its code. One encoder and one decoder, used by both sides.
//
// Byte form (every integer little-endian, nothing aligned):
//   header   := int16 1 | int32 version 0 | int32 property count            (10 bytes)
//   property := uint32 vendor | uint32 key | int32 id | int32 data length    (16 bytes)
//               | the data | zero bytes up to a multiple of 4 (not counted in the length)
// Four-character codes are the uint32 of the C multi-character constant, first character in the
// most significant byte (FourCC("8BIM") is 0x3842494D); stored little-endian, their bytes read
// backwards in the file ("MIB8").
//
// The decoder takes outside input: a header other than this, a count or a length that runs past
// the end is refused with an Exception naming what and the byte where it starts. Bytes after the
// last property are ignored, as a host ignores the slack of a resource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plist {

constexpr uint32_t FourCC(std::string_view code)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<uint8_t>(i < code.size() ? code[i] : ' ');
    return value;
}

// The four characters of a code ("8BIM"), non-printable ones as '?'.
std::string FourCCText(uint32_t code);

constexpr int16_t kSignature = 1;
constexpr int32_t kVersion = 0;
constexpr size_t kHeaderBytes = 10;
constexpr size_t kPropertyHeaderBytes = 16;

struct Property {
    uint32_t vendor = 0;
    uint32_t key = 0;
    int32_t id = 0;
    std::vector<uint8_t> data;
    size_t offset = 0; // where the data starts in the resource (set by Decode, for messages)
};

std::vector<uint8_t> Encode(const std::vector<Property>& properties);
std::vector<Property> Decode(std::span<const uint8_t> bytes);

} // namespace plist
