/*
 * Builds property list values, writes them as bytes and reads them back. Encode writes a header
 * and then each property, with PutValue recursing into lists; Decode mirrors it through a Reader,
 * whose ReadValue recurses the same way. The writing side checks nothing, while the reading side
 * tests every count and length against the bytes left before using it. Once decoded, values are
 * read through the As... accessors, which check the kind, and where needed the range or item
 * count, and throw on a mismatch.
 */
#include "host/PropertyList.h"

#include <limits>

#include "common/Exception.h"
#include "common/Helpers.h"

namespace plist {

Value Value::Int(int64_t v)
{
    Value value;
    value.integer = v;
    return value;
}

Value Value::Str(std::string_view s)
{
    Value value;
    value.kind = Kind::String;
    value.text = std::string(s);
    return value;
}

Value Value::List(std::vector<Value> list)
{
    Value value;
    value.kind = Kind::List;
    value.items = std::move(list);
    return value;
}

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

namespace {

// Low byte first whatever the machine's own byte order: kMagic 0x4C504238 becomes 38 42 50 4C,
// which reads "8BPL".
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<uint8_t>(v >> (8 * b)));
}

// The Kind enumerators are written as the tag byte, so their numbers are part of the format.
// Nesting is not limited here; a list nested deeper than kMaxPropertyListDepth would be written
// and then refused by Decode.
void PutValue(std::vector<uint8_t>& out, const Value& value)
{
    out.push_back(static_cast<uint8_t>(value.kind));
    switch (value.kind) {
    case Value::Kind::Integer:
        // The cast to unsigned comes before the shift, so a negative number is written as its
        // two's complement bytes: -2 gives FE followed by seven FF.
        for (int b = 0; b < 8; ++b)
            out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value.integer) >> (8 * b)));
        break;
    case Value::Kind::String:
        PutU32(out, static_cast<uint32_t>(value.text.size()));
        out.insert(out.end(), value.text.begin(), value.text.end());
        break;
    case Value::Kind::List:
        PutU32(out, static_cast<uint32_t>(value.items.size()));
        for (const Value& item : value.items)
            PutValue(out, item);
        break;
    }
}

} // namespace

// The header takes 12 bytes and each property 12 plus its value. A single integer property
// therefore encodes to 12 + 12 + 9 = 33 bytes.
std::vector<uint8_t> Encode(const std::vector<Property>& properties)
{
    std::vector<uint8_t> out;
    PutU32(out, kMagic);
    PutU32(out, kFormatVersion);
    PutU32(out, static_cast<uint32_t>(properties.size()));
    for (const Property& property : properties) {
        PutU32(out, property.vendor);
        PutU32(out, property.key);
        PutU32(out, static_cast<uint32_t>(property.id));
        PutValue(out, property.value);
    }
    return out;
}

int64_t Value::AsInteger(std::string_view what) const
{
    if (kind != Kind::Integer)
        throw Exception("property list: " + std::string(what) + " is not an integer");
    return integer;
}

// The comparison is done in 64 bits before narrowing, so 2147483648 throws instead of wrapping to
// a negative number.
int32_t Value::AsInt32(std::string_view what) const
{
    const int64_t v = AsInteger(what);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw Exception("property list: " + std::string(what) + " is out of range (" + std::to_string(v) + ")");
    return static_cast<int32_t>(v);
}

// Accepts any integer from 0 to 0xFFFFFFFF; the four bytes need not be printable characters.
uint32_t Value::AsCode(std::string_view what) const
{
    const int64_t v = AsInteger(what);
    if (v < 0 || v > std::numeric_limits<uint32_t>::max())
        throw Exception("property list: " + std::string(what) + " is not a four-character code (" + std::to_string(v) +
                        ")");
    return static_cast<uint32_t>(v);
}

const std::string& Value::AsString(std::string_view what) const
{
    if (kind != Kind::String)
        throw Exception("property list: " + std::string(what) + " is not a string");
    return text;
}

const std::vector<Value>& Value::AsList(std::string_view what, int count) const
{
    if (kind != Kind::List)
        throw Exception("property list: " + std::string(what) + " is not a list");
    // The sign is tested first because -1 cast to size_t would be a huge expected count.
    if (count >= 0 && items.size() != static_cast<size_t>(count))
        throw Exception("property list: " + std::string(what) + " has " + std::to_string(items.size()) +
                        " items, expected " + std::to_string(count));
    return items;
}

namespace {

// Smallest encoding of one value: a tag and a 32-bit count or length.
constexpr size_t kMinValueBytes = 5;

// A cursor over bytes it does not own, so the buffer must outlive it. Each read calls Need before
// advancing, which keeps m_nPos at or below m_nSize; without that, the subtraction in Left() would
// wrap around.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}

    size_t Offset() const { return m_nPos; }
    size_t Left() const { return m_nSize - m_nPos; }

    uint8_t U8(const char* what)
    {
        Need(1, what);
        return m_pData[m_nPos++];
    }
    uint32_t U32(const char* what)
    {
        Need(4, what);
        uint32_t v = 0;
        // Widening to uint32_t before the shift matters for the top byte: 0x80 shifted by 24 does
        // not fit a signed int.
        for (int b = 0; b < 4; ++b)
            v |= static_cast<uint32_t>(m_pData[m_nPos + b]) << (8 * b);
        m_nPos += 4;
        return v;
    }
    int64_t I64(const char* what)
    {
        Need(8, what);
        uint64_t v = 0;
        for (int b = 0; b < 8; ++b)
            v |= static_cast<uint64_t>(m_pData[m_nPos + b]) << (8 * b);
        m_nPos += 8;
        return static_cast<int64_t>(v);
    }
    std::string Bytes(size_t n, const char* what)
    {
        Need(n, what);
        std::string s(reinterpret_cast<const char*>(m_pData + m_nPos), n);
        m_nPos += n;
        return s;
    }
    // Being noreturn lets ReadValue end its default case without returning a value. The offset is
    // a parameter so that an error can point to where a value starts, not to where reading
    // stopped.
    [[noreturn]] void Fail(const std::string& what, size_t offset) const
    {
        throw Exception(StringPrintf("property list: %s at byte %zu", what.c_str(), offset));
    }

    // `depth` is the number of lists around this value, 0 for a property's own value.
    Value ReadValue(int depth)
    {
        const size_t at = m_nPos;
        const uint8_t tag = U8("value tag");
        switch (tag) {
        case static_cast<uint8_t>(Value::Kind::Integer):
            return Value::Int(I64("integer"));
        case static_cast<uint8_t>(Value::Kind::String): {
            const uint32_t length = U32("string length");
            if (length > Left())
                Fail(StringPrintf("string of %u bytes with %zu left", length, Left()), at);
            return Value::Str(Bytes(length, "string"));
        }
        case static_cast<uint8_t>(Value::Kind::List): {
            // With a limit of 8, lists at depths 0 to 7 pass and a ninth nested list is refused.
            // This also bounds the recursion, which the input would otherwise control.
            if (depth >= kMaxPropertyListDepth)
                Fail(StringPrintf("lists nested deeper than %d", kMaxPropertyListDepth), at);
            const uint32_t count = U32("list count");
            // Checked before reserve, so a false count cannot trigger a huge allocation. With 23
            // bytes left, at most 23 / 5 = 4 items are possible. Dividing avoids the overflow that
            // multiplying the count could cause.
            if (count > Left() / kMinValueBytes)
                Fail(StringPrintf("list of %u items with %zu bytes left", count, Left()), at);
            std::vector<Value> items;
            items.reserve(count);
            for (uint32_t i = 0; i < count; ++i)
                items.push_back(ReadValue(depth + 1));
            return Value::List(std::move(items));
        }
        default:
            Fail(StringPrintf("unknown value tag %u", tag), at);
        }
    }

private:
    void Need(size_t n, const char* what) const
    {
        if (n > Left())
            Fail(StringPrintf("truncated %s", what), m_nPos);
    }

    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

// vendor, key, id and a value's tag and count.
constexpr size_t kMinPropertyBytes = 12 + kMinValueBytes;

} // namespace

// Accepts the input only as a whole. Properties keep their order, and duplicates are not refused.
// A null pointer with size 0 passes the first test and fails on the truncated magic.
std::vector<Property> Decode(const uint8_t* data, size_t size)
{
    if (data == nullptr && size != 0)
        throw Exception("property list: no data");
    Reader reader(data, size);
    if (reader.U32("magic") != kMagic)
        reader.Fail("bad magic (not a property list)", 0);
    const uint32_t version = reader.U32("format version");
    // The 4 here and the 8 below are the offsets of the version and count fields in the header.
    if (version != kFormatVersion)
        reader.Fail(StringPrintf("unknown format version %u", version), 4);
    const uint32_t count = reader.U32("property count");
    // A property takes at least 12 + 5 = 17 bytes, so 40 bytes left allow no more than 2.
    if (count > reader.Left() / kMinPropertyBytes)
        reader.Fail(StringPrintf("%u properties with %zu bytes left", count, reader.Left()), 8);
    std::vector<Property> properties;
    properties.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Property property;
        property.vendor = reader.U32("vendor");
        property.key = reader.U32("key");
        property.id = static_cast<int32_t>(reader.U32("id"));
        property.value = reader.ReadValue(0);
        properties.push_back(std::move(property));
    }
    if (reader.Left() != 0)
        reader.Fail(StringPrintf("%zu bytes after the last property", reader.Left()), reader.Offset());
    return properties;
}

} // namespace plist
