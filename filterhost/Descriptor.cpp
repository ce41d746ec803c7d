/*
 * Converts four-character codes to text and back, and implements the ordered key/value store that
 * uses such codes as keys. Values are built by the Make functions, each of which sets the type
 * together with the fields belonging to it. Descriptor keeps its items in a plain vector and
 * searches it linearly by key.
 */
#include "filterhost/Descriptor.h"

#include <cstdio>

namespace filterhost {

std::string FourCCText(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xff);
        if (c < 0x20 || c > 0x7e) {
            char hex[11];
            // One unprintable byte switches the whole code to hex: 0x67610053 gives "0x67610053",
            // not "ga" and a remainder. The buffer holds "0x", eight digits and the terminator.
            std::snprintf(hex, sizeof hex, "0x%08x", code);
            return hex;
        }
        text += c;
    }
    return text;
}

// The length alone picks the form, so "0x12" is read as four characters, not as hex. The
// ten-character form takes lower-case digits, as FourCCText writes them.
std::optional<uint32_t> ParseFourCC(const std::string& text)
{
    if (text.size() == 4) {
        uint32_t code = 0;
        for (char c : text) {
            if (c < 0x20 || c > 0x7e)
                return std::nullopt;
            code = code << 8 | uint8_t(c);
        }
        return code;
    }
    if (text.size() == 10 && text[0] == '0' && text[1] == 'x') {
        uint32_t code = 0;
        for (size_t i = 2; i < 10; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return std::nullopt;
            code = code << 4 | uint32_t(digit);
        }
        return code;
    }
    return std::nullopt;
}

// This and the other Make functions leave the fields of other types at their defaults, because the
// defaulted operator== compares those too.
DescriptorValue DescriptorValue::MakeInteger(int32_t v)
{
    DescriptorValue d;
    d.type = ValueType::Integer;
    d.integer = v;
    return d;
}

DescriptorValue DescriptorValue::MakeFloat(double v)
{
    DescriptorValue d;
    d.type = ValueType::Float;
    d.number = v;
    return d;
}

DescriptorValue DescriptorValue::MakeUnitFloat(uint32_t unit, double v)
{
    DescriptorValue d;
    d.type = ValueType::UnitFloat;
    d.unit = unit;
    d.number = v;
    return d;
}

DescriptorValue DescriptorValue::MakeBoolean(bool v)
{
    DescriptorValue d;
    d.type = ValueType::Boolean;
    d.boolean = v;
    return d;
}

DescriptorValue DescriptorValue::MakeEnumerated(uint32_t type, uint32_t value)
{
    DescriptorValue d;
    d.type = ValueType::Enumerated;
    d.enumType = type;
    d.enumValue = value;
    return d;
}

void Descriptor::Put(uint32_t key, const DescriptorValue& value)
{
    for (DescriptorItem& item : m_Items) {
        if (item.key == key) {
            item.value = value;
            return;
        }
    }
    m_Items.push_back({key, value});
}

// The pointer leads into the vector: a later Put of a new key may reallocate it and leave the
// pointer dangling.
const DescriptorValue* Descriptor::Find(uint32_t key) const
{
    for (const DescriptorItem& item : m_Items)
        if (item.key == key)
            return &item.value;
    return nullptr;
}

} // namespace filterhost
