// Binary property lists: the form in which each plug-in carries its resources (the plug-in
// property list and the scripting terminology) in named ELF sections, so that a host learns what
// a plug-in is without running any of its code. One encoder and one decoder, used by both sides.
//
// Byte format (every integer little-endian):
//   list     := magic "8BPL" | uint32 format version (1) | uint32 property count | property × count
//   property := uint32 vendor | uint32 key | int32 id | value
//   value    := uint8 tag, then by tag
//                 1 integer: int64
//                 2 string:  uint32 byte length | the bytes (UTF-8, no terminator)
//                 3 list:    uint32 item count | value × count
// Four-character codes (vendors, keys, and integers that hold a code) carry the first character
// in the most significant byte: FourCC("8BIM") is 0x3842494D. Lists nest at most
// kMaxPropertyListDepth deep. Nothing may follow the last property.
//
// The plug-ins' resources are encoded at build time (host/tools/EmbedResources.cpp writes them as
// the initial contents of the sections). The decoder takes outside input: anything that is not exactly this format
// (wrong magic or version, an unknown tag, a count or length beyond the bytes left, nesting too deep, trailing bytes)
// is refused with an Exception naming what was wrong and at which byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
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

constexpr uint32_t kMagic = 0x4C504238; // "8BPL" as its four little-endian bytes
constexpr uint32_t kFormatVersion = 1;
constexpr int kMaxPropertyListDepth = 8;

struct Value {
    enum class Kind : uint8_t { Integer = 1, String = 2, List = 3 };

    Kind kind = Kind::Integer;
    int64_t integer = 0;
    std::string text;
    std::vector<Value> items;

    static Value Int(int64_t v);
    static Value Code(std::string_view code) { return Int(FourCC(code)); }
    static Value Str(std::string_view s);
    static Value List(std::vector<Value> list);

    // Checked access for decoders: an Exception naming `what` when the kind (or range) differs.
    int64_t AsInteger(std::string_view what) const;
    int32_t AsInt32(std::string_view what) const;
    uint32_t AsCode(std::string_view what) const;
    const std::string& AsString(std::string_view what) const;
    // The items of a list that must have exactly `count` of them (−1: any number).
    const std::vector<Value>& AsList(std::string_view what, int count = -1) const;
};

struct Property {
    uint32_t vendor = 0;
    uint32_t key = 0;
    int32_t id = 0;
    Value value;
};

std::vector<uint8_t> Encode(const std::vector<Property>& properties);
std::vector<Property> Decode(const uint8_t* data, size_t size);

} // namespace plist
