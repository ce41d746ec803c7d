#include "host/PluginResources.h"

#include "host/ResourceBytes.h"

using plist::FourCC;
using plist::FourCCText;
using plist::Property;

namespace {

constexpr const char* kWhat = "plug-in property list";

// Mode m is bit 15 − m of the two flag bytes read as a big-endian number: bitmap is 0x80 of the
// first byte, Lab 0x40 of the second.
uint16_t ModeFlags(uint32_t modes)
{
    uint16_t flags = 0;
    for (int mode = 0; mode < 16; ++mode)
        if ((modes >> mode) & 1)
            flags |= static_cast<uint16_t>(1u << (15 - mode));
    return flags;
}

uint32_t ModesOf(uint16_t flags)
{
    uint32_t modes = 0;
    for (int mode = 0; mode < 16; ++mode)
        if ((flags >> (15 - mode)) & 1)
            modes |= 1u << mode;
    return modes;
}

Property Standard(const char* key, resource_bytes::Writer data)
{
    return Property{kResourceVendor, FourCC(key), 0, data.Take()};
}

const Property& Find(const std::vector<Property>& properties, const char* key)
{
    for (const Property& property : properties)
        if (property.vendor == kResourceVendor && property.key == FourCC(key) && property.id == 0)
            return property;
    throw Exception(std::string(kWhat) + ": property \"" + key + "\" is missing");
}

resource_bytes::Reader DataOf(const Property& property)
{
    return resource_bytes::Reader(property.data, std::string(kWhat) + ": \"" + FourCCText(property.key) + "\"",
                                  property.offset);
}

} // namespace

std::vector<uint8_t> EncodePipl(const PiplInfo& info)
{
    using resource_bytes::Writer;
    std::vector<Property> out;
    Writer kind;
    kind.U32(info.kind);
    out.push_back(Standard("kind", std::move(kind)));
    Writer name;
    name.PascalString(info.name, "menu name");
    out.push_back(Standard("name", std::move(name)));
    Writer category;
    category.PascalString(info.category, "menu category");
    out.push_back(Standard("catg", std::move(category)));
    Writer version;
    version.U32(info.version);
    out.push_back(Standard("vers", std::move(version)));
    Writer entry;
    entry.CString(info.entryPoint);
    out.push_back(Standard("8664", std::move(entry)));
    Writer mode;
    const uint16_t flags = ModeFlags(info.modes);
    mode.U8(static_cast<uint8_t>(flags >> 8));
    mode.U8(static_cast<uint8_t>(flags));
    out.push_back(Standard("mode", std::move(mode)));
    Writer terminology;
    terminology.I32(info.terminologyVersion);
    terminology.U32(info.terminologyClass);
    terminology.U32(info.terminologyEvent);
    terminology.I16(static_cast<int16_t>(info.terminologyResource));
    terminology.CString(info.scope);
    out.push_back(Standard("hstm", std::move(terminology)));
    Writer enable;
    enable.CString(info.enableExpression);
    out.push_back(Standard("enbl", std::move(enable)));
    Writer size;
    size.I32(info.maxHeight);
    size.I32(info.maxWidth);
    out.push_back(Standard("ms32", std::move(size)));
    if (info.filterCases.size() != kFilterCaseCount)
        throw Exception("plug-in property list: " + std::to_string(info.filterCases.size()) +
                        " filter cases instead of 7");
    Writer cases;
    for (const PiplFilterCase& c : info.filterCases) {
        cases.U8(static_cast<uint8_t>(c.inputHandling));
        cases.U8(static_cast<uint8_t>(c.outputHandling));
        cases.U8(static_cast<uint8_t>(c.flags));
        cases.U8(static_cast<uint8_t>(c.reserved));
    }
    out.push_back(Standard("fici", std::move(cases)));
    if (!info.parameters.empty())
        out.push_back(
            Property{kParameterVendor, kParameterDescriptionsKey, 0, EncodeParameterDescriptions(info.parameters)});
    return plist::Encode(out);
}

PiplInfo DecodePipl(std::span<const uint8_t> bytes)
{
    const std::vector<Property> properties = plist::Decode(bytes);
    PiplInfo info;
    {
        auto in = DataOf(Find(properties, "kind"));
        info.kind = in.U32("kind");
    }
    {
        auto in = DataOf(Find(properties, "name"));
        info.name = in.PascalString("menu name");
    }
    {
        auto in = DataOf(Find(properties, "catg"));
        info.category = in.PascalString("menu category");
    }
    {
        auto in = DataOf(Find(properties, "vers"));
        info.version = in.U32("version");
    }
    {
        auto in = DataOf(Find(properties, "8664"));
        info.entryPoint = in.CString("entry point");
    }
    {
        auto in = DataOf(Find(properties, "mode"));
        const uint8_t first = in.U8("mode flags");
        const uint8_t second = in.U8("mode flags");
        info.modes = ModesOf(static_cast<uint16_t>(first << 8 | second));
    }
    {
        auto in = DataOf(Find(properties, "hstm"));
        info.terminologyVersion = in.I32("terminology version");
        info.terminologyClass = in.U32("terminology class");
        info.terminologyEvent = in.U32("terminology event");
        info.terminologyResource = in.I16("terminology resource id");
        info.scope = in.CString("terminology scope");
    }
    {
        auto in = DataOf(Find(properties, "enbl"));
        info.enableExpression = in.CString("enable expression");
    }
    {
        auto in = DataOf(Find(properties, "ms32"));
        info.maxHeight = in.I32("largest height");
        info.maxWidth = in.I32("largest width");
    }
    {
        auto in = DataOf(Find(properties, "fici"));
        for (int i = 0; i < kFilterCaseCount; ++i) {
            PiplFilterCase c;
            c.inputHandling = static_cast<int8_t>(in.U8("filter case input handling"));
            c.outputHandling = static_cast<int8_t>(in.U8("filter case output handling"));
            c.flags = static_cast<int8_t>(in.U8("filter case flags"));
            c.reserved = static_cast<int8_t>(in.U8("filter case reserved byte"));
            info.filterCases.push_back(c);
        }
    }
    for (const Property& property : properties)
        if (property.vendor == kParameterVendor && property.key == kParameterDescriptionsKey && property.id == 0)
            info.parameters = DecodeParameterDescriptions(property.data, property.offset);
    return info;
}
