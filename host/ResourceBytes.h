// Little-endian byte writing and bounds-checked reading for the plug-ins' resources. The resources are
// read from plug-in files, so every read checks what is left first and a fault names what was being
// read and at which byte of the resource, as an Exception "<resource>: <what> at byte <offset>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exception.h"

namespace resource_bytes {

class Writer {
public:
    void U8(uint8_t v) { m_Bytes.push_back(v); }
    void U16(uint16_t v)
    {
        for (int b = 0; b < 2; ++b)
            m_Bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    void U32(uint32_t v)
    {
        for (int b = 0; b < 4; ++b)
            m_Bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        U32(bits);
    }
    void Bytes(std::span<const uint8_t> bytes) { m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end()); }
    // Length byte and characters, no padding. what names the string in the error for one over 255.
    void PascalString(std::string_view s, std::string_view what)
    {
        if (s.size() > 255)
            throw Exception(std::string(what) + " \"" + std::string(s) + "\" is longer than 255 characters");
        U8(static_cast<uint8_t>(s.size()));
        m_Bytes.insert(m_Bytes.end(), s.begin(), s.end());
    }
    // The characters and a terminating zero.
    void CString(std::string_view s)
    {
        m_Bytes.insert(m_Bytes.end(), s.begin(), s.end());
        m_Bytes.push_back(0);
    }
    void PadTo(size_t multiple)
    {
        while (m_Bytes.size() % multiple != 0)
            m_Bytes.push_back(0);
    }

    size_t Size() const { return m_Bytes.size(); }
    std::vector<uint8_t> Take() { return std::move(m_Bytes); }

private:
    std::vector<uint8_t> m_Bytes;
};

class Reader {
public:
    // bytes lie at byte base of the resource called resource (offsets in messages count from there).
    Reader(std::span<const uint8_t> bytes, std::string resource, size_t base = 0)
        : m_Bytes(bytes), m_sResource(std::move(resource)), m_nBase(base)
    {
    }

    size_t Offset() const { return m_nBase + m_nPos; }
    size_t Left() const { return m_Bytes.size() - m_nPos; }

    [[noreturn]] void Fail(const std::string& what, size_t offset) const
    {
        throw Exception(m_sResource + ": " + what + " at byte " + std::to_string(offset));
    }
    [[noreturn]] void Fail(const std::string& what) const { Fail(what, Offset()); }

    uint8_t U8(std::string_view what)
    {
        Need(1, what);
        return m_Bytes[m_nPos++];
    }
    uint16_t U16(std::string_view what)
    {
        Need(2, what);
        const auto v = static_cast<uint16_t>(m_Bytes[m_nPos] | m_Bytes[m_nPos + 1] << 8);
        m_nPos += 2;
        return v;
    }
    uint32_t U32(std::string_view what)
    {
        Need(4, what);
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b)
            v |= static_cast<uint32_t>(m_Bytes[m_nPos + b]) << (8 * b);
        m_nPos += 4;
        return v;
    }
    int16_t I16(std::string_view what) { return static_cast<int16_t>(U16(what)); }
    int32_t I32(std::string_view what) { return static_cast<int32_t>(U32(what)); }
    float F32(std::string_view what)
    {
        const uint32_t bits = U32(what);
        float v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::span<const uint8_t> Bytes(size_t n, std::string_view what)
    {
        Need(n, what);
        const auto bytes = m_Bytes.subspan(m_nPos, n);
        m_nPos += n;
        return bytes;
    }
    void Skip(size_t n, std::string_view what) { Bytes(n, what); }
    std::string PascalString(std::string_view what)
    {
        const size_t at = Offset();
        const uint8_t length = U8(what);
        if (length > Left())
            Fail(std::string(what) + ": a string of " + std::to_string(length) + " characters runs past the end (" +
                     std::to_string(Left()) + " bytes left)",
                 at);
        const auto chars = Bytes(length, what);
        return std::string(chars.begin(), chars.end());
    }
    // The characters up to a zero, which must come before the end; reads the zero too.
    std::string CString(std::string_view what)
    {
        const size_t at = Offset();
        const auto rest = m_Bytes.subspan(m_nPos);
        const auto* zero = rest.empty() ? nullptr
                                        : static_cast<const uint8_t*>(std::memchr(rest.data(), 0, rest.size()));
        if (zero == nullptr)
            Fail(std::string(what) + ": no terminating zero before the end", at);
        const auto length = static_cast<size_t>(zero - rest.data());
        std::string s(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(length));
        m_nPos += length + 1;
        return s;
    }
    // A count read from the resource, refused when count items of at least itemBytes each cannot fit
    // into what is left (so no absurd count is ever looped over or reserved).
    size_t Count(int64_t count, size_t itemBytes, std::string_view what, size_t at) const
    {
        if (count < 0)
            Fail(std::string(what) + ": negative count " + std::to_string(count), at);
        if (static_cast<uint64_t>(count) > Left() / itemBytes)
            Fail(std::string(what) + ": " + std::to_string(count) + " items run past the end (" +
                     std::to_string(Left()) + " bytes left)",
                 at);
        return static_cast<size_t>(count);
    }

private:
    void Need(size_t n, std::string_view what) const
    {
        if (n > Left())
            Fail(std::string(what) + " runs past the end");
    }

    std::span<const uint8_t> m_Bytes;
    std::string m_sResource;
    size_t m_nBase;
    size_t m_nPos = 0;
};

} // namespace resource_bytes
