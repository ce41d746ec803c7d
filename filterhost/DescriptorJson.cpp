#include "filterhost/DescriptorJson.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "filterhost/HostError.h"

namespace filterhost {
namespace {

using nlohmann::json;

// nlohmann::json would write a non-finite double as null, which NumberField refuses on the way
// back, hence the strings.
json NumberToJson(double v)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    return v;
}

[[noreturn]] void Malformed(const std::string& where, const std::string& what) { throw HostError(where + ": " + what); }

// Tells a missing or non-string field apart from a string that ParseFourCC rejects, and quotes the
// text in the second case. The hex form of an unprintable code is accepted too.
uint32_t FourCCField(const json& item, const char* field, const std::string& where)
{
    const auto it = item.find(field);
    if (it == item.end() || !it->is_string())
        Malformed(where, std::string("\"") + field + "\" must be a four-character string");
    const auto code = ParseFourCC(it->get<std::string>());
    if (!code)
        Malformed(where, std::string("\"") + field + "\" is not four printable characters: \"" +
                             it->get<std::string>() + "\"");
    return *code;
}

// Any JSON number will do, so a hand-written 40 reads as 40.0. Of the strings, just the three
// exact spellings NumberToJson produces are taken; "NaN" or "40" is malformed.
double NumberField(const json& value, const std::string& where)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        if (s == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        if (s == "inf")
            return std::numeric_limits<double>::infinity();
        if (s == "-inf")
            return -std::numeric_limits<double>::infinity();
    }
    Malformed(where, "\"value\" must be a number");
}

} // namespace

std::string JsonErrorText(const std::exception& error)
{
    std::string text = error.what();
    if (text.rfind("[json.exception.", 0) == 0) {
        const size_t end = text.find("] ");
        if (end != std::string::npos)
            text.erase(0, end + 2);
    }
    return text;
}

json DescriptorToJson(const Descriptor& descriptor)
{
    // The array carries the order of the keys; the fields inside an object are sorted by name in
    // nlohmann::json, so their order here has no effect.
    json items = json::array();
    for (const DescriptorItem& item : descriptor.Items()) {
        json j;
        j["key"] = FourCCText(item.key);
        j["type"] = FourCCText(static_cast<uint32_t>(item.value.type));
        const DescriptorValue& v = item.value;
        switch (v.type) {
        case ValueType::Integer:
            j["value"] = v.integer;
            break;
        case ValueType::Float:
            j["value"] = NumberToJson(v.number);
            break;
        case ValueType::UnitFloat:
            j["unit"] = FourCCText(v.unit);
            j["value"] = NumberToJson(v.number);
            break;
        case ValueType::Boolean:
            j["value"] = v.boolean;
            break;
        case ValueType::Enumerated:
            j["enumType"] = FourCCText(v.enumType);
            j["value"] = FourCCText(v.enumValue);
            break;
        }
        items.push_back(std::move(j));
    }
    return items;
}

Descriptor DescriptorFromJson(const json& items, const std::string& where)
{
    if (!items.is_array())
        Malformed(where, "the descriptor must be an array of keys");
    Descriptor descriptor;
    for (size_t i = 0; i < items.size(); ++i) {
        const json& item = items[i];
        // Items are counted from 1 in messages: index 0 is reported as "item 1".
        const std::string at = where + ", item " + std::to_string(i + 1);
        if (!item.is_object())
            Malformed(at, "must be an object");
        const uint32_t key = FourCCField(item, "key", at);
        const uint32_t type = FourCCField(item, "type", at);
        const auto value = item.find("value");
        // Checked before the switch, since several cases dereference `value` directly.
        if (value == item.end())
            Malformed(at, "has no \"value\"");
        DescriptorValue v;
        switch (static_cast<ValueType>(type)) {
        case ValueType::Integer: {
            // A number written with a fraction or exponent, such as 3.0, is a float to the parser
            // and is refused here.
            if (!value->is_number_integer())
                Malformed(at, "\"value\" must be an integer");
            const auto n = value->get<int64_t>();
            // The second test catches numbers too large for int64_t, which the library stores as
            // unsigned. 18446744073709551615 would turn into -1 in `n` and pass the first two
            // comparisons.
            if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max() ||
                (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max())))
                Malformed(at, "\"value\" does not fit 32 bits");
            v = DescriptorValue::MakeInteger(static_cast<int32_t>(n));
            break;
        }
        case ValueType::Float:
            v = DescriptorValue::MakeFloat(NumberField(*value, at));
            break;
        case ValueType::UnitFloat:
            v = DescriptorValue::MakeUnitFloat(FourCCField(item, "unit", at), NumberField(*value, at));
            break;
        case ValueType::Boolean:
            if (!value->is_boolean())
                Malformed(at, "\"value\" must be true or false");
            v = DescriptorValue::MakeBoolean(value->get<bool>());
            break;
        case ValueType::Enumerated:
            v = DescriptorValue::MakeEnumerated(FourCCField(item, "enumType", at), FourCCField(item, "value", at));
            break;
        default:
            // The cast above accepts any 32-bit code, so codes that are no enumerator arrive here.
            Malformed(at, "unknown type \"" + FourCCText(type) + "\" (long, doub, UntF, bool or enum)");
        }
        // Put would silently replace the earlier value, so a repeated key has to be caught before
        // it.
        if (descriptor.Find(key))
            Malformed(at, "key \"" + FourCCText(key) + "\" appears twice");
        descriptor.Put(key, v);
    }
    return descriptor;
}

} // namespace filterhost
