#include "host/PropertyList.h"

#include <algorithm>

#include "host/ResourceBytes.h"

namespace plist {

// Takes the most significant byte first, with shifts of 24, 16, 8 and 0: 0x3842494D gives 0x38
// '8', 0x42 'B', 0x49 'I', 0x4D 'M'. A byte outside 0x20 to 0x7E leaves the '?' already in place,
// so the result is always four printable characters.
std::string FourCCText(uint32_t code)
{
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(code >> (8 * (3 - i)));
        if (c >= 0x20 && c < 0x7f)
            text[i] = static_cast<char>(c);
    }
    return text;
}

std::vector<uint8_t> Encode(const std::vector<Property>& properties)
{
    resource_bytes::Writer out;
    out.I16(kSignature);
    out.I32(kVersion);
    out.I32(static_cast<int32_t>(properties.size()));
    for (const Property& property : properties) {
        out.U32(property.vendor);
        out.U32(property.key);
        out.I32(property.id);
        out.I32(static_cast<int32_t>(property.data.size()));
        out.Bytes(property.data);
        // Padding follows the data itself; the header's 10 bytes do not count.
        for (size_t n = property.data.size(); n % 4 != 0; ++n)
            out.U8(0);
    }
    return out.Take();
}

std::vector<Property> Decode(std::span<const uint8_t> bytes)
{
    resource_bytes::Reader in(bytes, "plug-in property list");
    const int16_t signature = in.I16("signature");
    if (signature != kSignature)
        in.Fail("signature " + std::to_string(signature) + " instead of 1 (not a property list)", 0);
    const int32_t version = in.I32("version");
    if (version != kVersion)
        in.Fail("unknown version " + std::to_string(version), 2);
    const size_t countAt = in.Offset();
    const size_t count = in.Count(in.I32("property count"), kPropertyHeaderBytes, "property count", countAt);
    std::vector<Property> properties;
    properties.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Property property;
        const size_t at = in.Offset();
        property.vendor = in.U32("property vendor");
        property.key = in.U32("property key");
        property.id = in.I32("property id");
        const int32_t length = in.I32("property length");
        const std::string what = "property \"" + FourCCText(property.key) + "\"";
        if (length < 0 || static_cast<size_t>(length) > in.Left())
            in.Fail(what + ": data of " + std::to_string(length) + " bytes runs past the end (" +
                        std::to_string(in.Left()) + " bytes left)",
                    at);
        property.offset = in.Offset();
        const auto data = in.Bytes(static_cast<size_t>(length), what);
        property.data.assign(data.begin(), data.end());
        // The last property's padding may be cut off by the end of the resource.
        const size_t padding = (4 - static_cast<size_t>(length) % 4) % 4;
        in.Skip(std::min(padding, in.Left()), what + " padding");
        properties.push_back(std::move(property));
    }
    return properties;
}

} // namespace plist
