#include "host/ParameterDescriptions.h"

#include "host/ResourceBytes.h"

namespace {

// key, flags, unit, four floats: the fields of layout 1 before the shell name.
constexpr size_t kFixedEntryBytes = 4 + 1 + 4 + 4 * 4;
constexpr size_t kMinEntryBytes = 2 + kFixedEntryBytes + 1;

} // namespace

std::vector<uint8_t> EncodeParameterDescriptions(const std::vector<ParameterDescription>& descriptions)
{
    resource_bytes::Writer out;
    out.U16(kParameterDescriptionsLayout);
    if (descriptions.size() > 0xffff)
        throw Exception("parameter descriptions: too many entries");
    out.U16(static_cast<uint16_t>(descriptions.size()));
    for (const ParameterDescription& d : descriptions) {
        resource_bytes::Writer entry;
        entry.U32(d.key);
        entry.U8(d.flags);
        entry.U32(d.unit);
        entry.F32(d.defaultValue);
        entry.F32(d.minimum);
        entry.F32(d.maximum);
        entry.F32(d.wheelStep);
        entry.PascalString(d.shellName, "parameter description: shell name");
        const std::vector<uint8_t> bytes = entry.Take();
        out.U16(static_cast<uint16_t>(bytes.size()));
        out.Bytes(bytes);
    }
    return out.Take();
}

std::vector<ParameterDescription> DecodeParameterDescriptions(std::span<const uint8_t> data, size_t offset)
{
    resource_bytes::Reader in(data, "plug-in property list: parameter descriptions", offset);
    const uint16_t layout = in.U16("layout version");
    if (layout != kParameterDescriptionsLayout)
        in.Fail("unknown layout version " + std::to_string(layout), offset);
    const size_t countAt = in.Offset();
    const size_t count = in.Count(in.U16("entry count"), kMinEntryBytes, "entries", countAt);
    std::vector<ParameterDescription> descriptions;
    descriptions.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = in.Offset();
        const uint16_t length = in.U16("entry length");
        if (length > in.Left())
            in.Fail("an entry of " + std::to_string(length) + " bytes runs past the end (" + std::to_string(in.Left()) +
                        " bytes left)",
                    at);
        resource_bytes::Reader entry(in.Bytes(length, "entry"), "plug-in property list: parameter description", at + 2);
        ParameterDescription d;
        d.key = entry.U32("key");
        d.flags = entry.U8("flags");
        d.unit = entry.U32("unit");
        d.defaultValue = entry.F32("default");
        d.minimum = entry.F32("minimum");
        d.maximum = entry.F32("maximum");
        d.wheelStep = entry.F32("wheel step");
        d.shellName = entry.PascalString("shell name");
        descriptions.push_back(std::move(d));
    }
    return descriptions;
}

const ParameterDescription* FindParameterDescription(const std::vector<ParameterDescription>& descriptions,
                                                     uint32_t key)
{
    for (const ParameterDescription& d : descriptions)
        if (d.key == key)
            return &d;
    return nullptr;
}
