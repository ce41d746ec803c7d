#include "ExifFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fixtures {

using filterhost::ExifBlock;
using filterhost::ExifEntry;

RawEntry Text(uint16_t tag, const std::string& text)
{
    RawEntry e{tag, filterhost::EXIF_ASCII, uint32_t(text.size() + 1), {}};
    for (char c : text)
        e.elements.push_back(uint8_t(c));
    e.elements.push_back(0);
    return e;
}

RawEntry Bytes(uint16_t tag, const std::string& bytes)
{
    RawEntry e{tag, filterhost::EXIF_UNDEFINED, uint32_t(bytes.size()), {}};
    for (char c : bytes)
        e.elements.push_back(uint8_t(c));
    return e;
}

RawEntry Pointer(uint16_t tag, uint32_t offset) { return {tag, filterhost::EXIF_LONG, 1, {offset}}; }

RawEntry Rationals(uint16_t tag, std::vector<uint32_t> terms)
{
    const uint32_t count = uint32_t(terms.size() / 2);
    return {tag, filterhost::EXIF_RATIONAL, count, std::move(terms)};
}

ExifMaker::ExifMaker(bool bigEndian) : m_bBig(bigEndian), m_Stream(8, 0)
{
    m_Stream[0] = m_Stream[1] = bigEndian ? 'M' : 'I';
    Put(2, 42, 2);
}

void ExifMaker::Put(size_t at, uint32_t v, int bytes)
{
    if (m_Stream.size() < at + size_t(bytes))
        m_Stream.resize(at + size_t(bytes));
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (m_bBig ? bytes - 1 - i : i);
        m_Stream[at + size_t(i)] = uint8_t(v >> shift);
    }
}

uint32_t ExifMaker::Directory(const std::vector<RawEntry>& entries, uint32_t next)
{
    if (m_Stream.size() & 1)
        m_Stream.push_back(0);
    const uint32_t offset = uint32_t(m_Stream.size());
    Put(offset, uint32_t(entries.size()), 2);
    size_t data = offset + 2 + 12 * entries.size() + 4;
    Put(offset + 2 + 12 * entries.size(), next, 4);
    for (size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        const size_t at = offset + 2 + 12 * i;
        Put(at, e.tag, 2);
        Put(at + 2, e.type, 2);
        Put(at + 4, e.count, 4);
        const size_t size = filterhost::ExifTypeSize(e.type);
        const int unit = e.type == filterhost::EXIF_RATIONAL || e.type == filterhost::EXIF_SRATIONAL ? 4 : int(size);
        const size_t bytes = e.elements.size() * size_t(unit);
        size_t value = at + 8;
        if (bytes > 4) {
            value = data;
            data += bytes + (bytes & 1);
            Put(at + 8, e.valueOffset ? e.valueOffset : uint32_t(value), 4);
        } else if (e.valueOffset) {
            Put(at + 8, e.valueOffset, 4);
        }
        for (size_t k = 0; k < e.elements.size(); ++k)
            Put(value + k * size_t(unit), e.elements[k], unit);
    }
    if (m_Stream.size() < data)
        m_Stream.resize(data);
    return offset;
}

void ExifMaker::First(uint32_t offset) { Put(4, offset, 4); }

std::vector<uint8_t> ExifMaker::Payload() const
{
    std::vector<uint8_t> payload(6 + m_Stream.size(), 0);
    std::memcpy(payload.data(), "Exif", 4);
    std::copy(m_Stream.begin(), m_Stream.end(), payload.begin() + 6);
    return payload;
}

std::vector<uint8_t> CameraExif(bool bigEndian)
{
    ExifMaker m(bigEndian);
    const uint32_t exif = m.Directory({
        Rationals(0x829A, {1, 250}),                                // exposure time
        Rationals(0x829D, {28, 10}),                                // f-number
        {0x8827, filterhost::EXIF_SHORT, 1, {400}},                 // ISO
        Bytes(0x9000, "0232"),                                      // Exif version
        Text(0x9003, "2026:12:31 23:59:58"),                        // taken
        {0x9204, filterhost::EXIF_SRATIONAL, 1, {uint32_t(-2), 3}}, // exposure bias
        Bytes(0x927C, std::string("Maker\0note", 10)),              // maker note
        {0xA002, filterhost::EXIF_SHORT, 1, {640}},                 // width, as a short (the tag is a long)
        Pointer(0xA005, 8),                                         // interoperability: not kept
    });
    const uint32_t gps = m.Directory({
        {0x0000, filterhost::EXIF_BYTE, 4, {2, 3, 0, 0}}, // version
        Text(0x0001, "N"),
        Rationals(0x0002, {52, 1, 30, 1, 1234, 100}),
    });
    const uint32_t thumbnail = m.Directory({Pointer(0x0201, 8), Pointer(0x0202, 4)});
    const uint32_t first = m.Directory(
        {
            Text(0x010F, "Camera maker"),
            Text(0x0110, "Model 7"),
            {0x0112, filterhost::EXIF_SHORT, 1, {6}}, // orientation: turned right
            Text(0x0132, "2026:12:31 23:59:58"),
            Pointer(0x8769, exif),
            Pointer(0x8825, gps),
        },
        thumbnail);
    m.First(first);
    return m.Payload();
}

namespace {

std::string Compare(const char* which, const std::vector<ExifEntry>& expected, const std::vector<ExifEntry>& actual)
{
    std::string difference;
    for (const ExifEntry& e : expected) {
        const ExifEntry* a = nullptr;
        for (const ExifEntry& x : actual)
            if (x.tag == e.tag)
                a = &x;
        const std::string name = std::string(which) + " tag " + std::to_string(e.tag);
        if (!a) {
            difference += name + " is missing; ";
            continue;
        }
        if (e.type == filterhost::EXIF_ASCII || a->type == filterhost::EXIF_ASCII) {
            if (e.Text() != a->Text() || e.type != a->type)
                difference += name + " holds \"" + a->Text() + "\", not \"" + e.Text() + "\"; ";
            continue;
        }
        if (e.count != a->count) {
            difference += name + " has " + std::to_string(a->count) + " values, not " + std::to_string(e.count) + "; ";
            continue;
        }
        for (uint32_t i = 0; i < e.count; ++i)
            if (std::fabs(e.Number(i) - a->Number(i)) > 1e-6 * std::fabs(e.Number(i)))
                difference += name + " value " + std::to_string(i) + " is " + std::to_string(a->Number(i)) + ", not " +
                              std::to_string(e.Number(i)) + "; ";
    }
    for (const ExifEntry& x : actual) {
        bool known = false;
        for (const ExifEntry& e : expected)
            known = known || e.tag == x.tag;
        if (!known)
            difference += std::string(which) + " tag " + std::to_string(x.tag) + " is new; ";
    }
    return difference;
}

} // namespace

std::string ExifDifference(const ExifBlock& expected, const ExifBlock& actual)
{
    return Compare("picture", expected.primary, actual.primary) + Compare("Exif", expected.exif, actual.exif) +
           Compare("GPS", expected.gps, actual.gps);
}

} // namespace fixtures
