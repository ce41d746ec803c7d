// The two ends the protocol codec reads from and writes to. The worker binds them to its pipes,
// the client to its notifier and timed writes, the tests and the fuzzer to memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace worker {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads exactly n bytes, or answers false (the stream ended or failed).
    virtual bool ReadExact(void* data, size_t n) = 0;
    // Why the last ReadExact failed, for messages.
    virtual std::string FailureText() const { return "the stream ended"; }
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all n bytes, or answers false.
    virtual bool WriteAll(const void* data, size_t n) = 0;
    // The same for bytes that stay unchanged until the reader has read them (the caller's image
    // between a command and its answer), which a pipe may take by reference instead of copying.
    virtual bool WriteAllStable(const void* data, size_t n) { return WriteAll(data, n); }
};

class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, size_t size) : m_pData(static_cast<const uint8_t*>(data)), m_nSize(size) {}
    explicit MemorySource(const std::vector<uint8_t>& bytes) : MemorySource(bytes.data(), bytes.size()) {}
    bool ReadExact(void* data, size_t n) override
    {
        if (n > m_nSize - m_nAt)
            return false;
        if (n > 0)
            std::memcpy(data, m_pData + m_nAt, n);
        m_nAt += n;
        return true;
    }
    size_t Remaining() const { return m_nSize - m_nAt; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nAt = 0;
};

class MemorySink : public ByteSink {
public:
    bool WriteAll(const void* data, size_t n) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + n);
        return true;
    }
    std::vector<uint8_t> m_Bytes;
};

} // namespace worker
