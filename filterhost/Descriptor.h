// Descriptor: the host's key/value store behind scripting descriptors, registry entries and action
// files. Keys keep the order they were first put in (the order a plug-in reads them back in);
// putting a key again replaces its value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace filterhost {

// Four characters, the first in the most significant byte ("gauS" is 0x67617553).
constexpr uint32_t FourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
// The four characters when all are printable ASCII, else "0x" and eight hex digits.
std::string FourCCText(uint32_t code);
// Inverse of FourCCText; nullopt for anything else.
std::optional<uint32_t> ParseFourCC(const std::string& text);

// GCC's -Wshadow counts a scoped enumerator against a global name of the same spelling (here the
// host interface's Boolean type), although the enumerator is only ever named with its enum's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
// The value types, by their host type codes.
enum class ValueType : uint32_t {
    Integer = FourCC("long"),
    Float = FourCC("doub"),
    UnitFloat = FourCC("UntF"),
    Boolean = FourCC("bool"),
    Enumerated = FourCC("enum"),
};
#pragma GCC diagnostic pop

struct DescriptorValue {
    ValueType type = ValueType::Integer;
    int32_t integer = 0;
    double number = 0; // Float and UnitFloat
    uint32_t unit = 0; // UnitFloat
    bool boolean = false;
    uint32_t enumType = 0; // Enumerated
    uint32_t enumValue = 0;

    static DescriptorValue MakeInteger(int32_t v);
    static DescriptorValue MakeFloat(double v);
    static DescriptorValue MakeUnitFloat(uint32_t unit, double v);
    static DescriptorValue MakeBoolean(bool v);
    static DescriptorValue MakeEnumerated(uint32_t type, uint32_t value);
    bool operator==(const DescriptorValue&) const = default;
};

struct DescriptorItem {
    uint32_t key = 0;
    DescriptorValue value;
    bool operator==(const DescriptorItem&) const = default;
};

class Descriptor {
public:
    void Put(uint32_t key, const DescriptorValue& value);
    const DescriptorValue* Find(uint32_t key) const;
    const std::vector<DescriptorItem>& Items() const { return m_Items; }
    bool Empty() const { return m_Items.empty(); }
    bool operator==(const Descriptor&) const = default;

private:
    std::vector<DescriptorItem> m_Items;
};

} // namespace filterhost
