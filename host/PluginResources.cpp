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

namespace {

using resource_bytes::Reader;
using resource_bytes::Writer;

// Each standard property with how its data is written and read, so that the encoder and the decoder
// cannot disagree on a key or a field. The encoder writes them in this order.
struct StandardProperty {
    const char* key;
    void (*write)(const PiplInfo& info, Writer& out);
    void (*read)(Reader& in, PiplInfo& info);
};

constexpr StandardProperty kStandardProperties[] = {
    {"kind", [](const PiplInfo& info, Writer& out) { out.U32(info.kind); },
     [](Reader& in, PiplInfo& info) { info.kind = in.U32("kind"); }},
    {"name", [](const PiplInfo& info, Writer& out) { out.PascalString(info.name, "menu name"); },
     [](Reader& in, PiplInfo& info) { info.name = in.PascalString("menu name"); }},
    {"catg", [](const PiplInfo& info, Writer& out) { out.PascalString(info.category, "menu category"); },
     [](Reader& in, PiplInfo& info) { info.category = in.PascalString("menu category"); }},
    {"vers", [](const PiplInfo& info, Writer& out) { out.U32(info.version); },
     [](Reader& in, PiplInfo& info) { info.version = in.U32("version"); }},
    {"8664", [](const PiplInfo& info, Writer& out) { out.CString(info.entryPoint); },
     [](Reader& in, PiplInfo& info) { info.entryPoint = in.CString("entry point"); }},
    {"mode",
     [](const PiplInfo& info, Writer& out) {
         const uint16_t flags = ModeFlags(info.modes);
         out.U8(static_cast<uint8_t>(flags >> 8));
         out.U8(static_cast<uint8_t>(flags));
     },
     [](Reader& in, PiplInfo& info) {
         const uint8_t first = in.U8("mode flags");
         const uint8_t second = in.U8("mode flags");
         info.modes = ModesOf(static_cast<uint16_t>(first << 8 | second));
     }},
    {"hstm",
     [](const PiplInfo& info, Writer& out) {
         out.I32(info.terminologyVersion);
         out.U32(info.terminologyClass);
         out.U32(info.terminologyEvent);
         out.I16(static_cast<int16_t>(info.terminologyResource));
         out.CString(info.scope);
     },
     [](Reader& in, PiplInfo& info) {
         info.terminologyVersion = in.I32("terminology version");
         info.terminologyClass = in.U32("terminology class");
         info.terminologyEvent = in.U32("terminology event");
         info.terminologyResource = in.I16("terminology resource id");
         info.scope = in.CString("terminology scope");
     }},
    {"enbl", [](const PiplInfo& info, Writer& out) { out.CString(info.enableExpression); },
     [](Reader& in, PiplInfo& info) { info.enableExpression = in.CString("enable expression"); }},
    {"ms32",
     [](const PiplInfo& info, Writer& out) {
         out.I32(info.maxHeight);
         out.I32(info.maxWidth);
     },
     [](Reader& in, PiplInfo& info) {
         info.maxHeight = in.I32("largest height");
         info.maxWidth = in.I32("largest width");
     }},
    {"fici",
     [](const PiplInfo& info, Writer& out) {
         if (info.filterCases.size() != kFilterCaseCount)
             throw Exception("plug-in property list: " + std::to_string(info.filterCases.size()) +
                             " filter cases instead of 7");
         for (const PiplFilterCase& c : info.filterCases) {
             out.U8(static_cast<uint8_t>(c.inputHandling));
             out.U8(static_cast<uint8_t>(c.outputHandling));
             out.U8(static_cast<uint8_t>(c.flags));
             out.U8(static_cast<uint8_t>(c.reserved));
         }
     },
     [](Reader& in, PiplInfo& info) {
         for (int i = 0; i < kFilterCaseCount; ++i) {
             PiplFilterCase c;
             c.inputHandling = static_cast<int8_t>(in.U8("filter case input handling"));
             c.outputHandling = static_cast<int8_t>(in.U8("filter case output handling"));
             c.flags = static_cast<int8_t>(in.U8("filter case flags"));
             c.reserved = static_cast<int8_t>(in.U8("filter case reserved byte"));
             info.filterCases.push_back(c);
         }
     }},
};

} // namespace

std::vector<uint8_t> EncodePipl(const PiplInfo& info)
{
    std::vector<Property> out;
    for (const StandardProperty& standard : kStandardProperties) {
        Writer data;
        standard.write(info, data);
        out.push_back(Standard(standard.key, std::move(data)));
    }
    if (!info.parameters.empty())
        out.push_back(
            Property{kParameterVendor, kParameterDescriptionsKey, 0, EncodeParameterDescriptions(info.parameters)});
    return plist::Encode(out);
}

PiplInfo DecodePipl(std::span<const uint8_t> bytes)
{
    const std::vector<Property> properties = plist::Decode(bytes);
    PiplInfo info;
    for (const StandardProperty& standard : kStandardProperties) {
        Reader in = DataOf(Find(properties, standard.key));
        standard.read(in, info);
    }
    for (const Property& property : properties)
        if (property.vendor == kParameterVendor && property.key == kParameterDescriptionsKey && property.id == 0)
            info.parameters = DecodeParameterDescriptions(property.data, property.offset);
    return info;
}
