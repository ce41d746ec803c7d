// The worker's copy of an image that arrived over the pipe. Its storage grows with the bytes that
// have actually arrived, so a header announcing more than is sent costs no more memory than the
// bytes behind it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace worker {

class PixelBuffer {
public:
    PixelBuffer() = default;
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    // Keeps at least n bytes; the first min(n, old size) bytes keep their contents. Throws
    // std::bad_alloc.
    void Reserve(size_t n);
    void Free();

    uint8_t* Data() const { return m_pData; }
    size_t Capacity() const { return m_nCapacity; }

private:
    uint8_t* m_pData = nullptr;
    size_t m_nCapacity = 0;
};

} // namespace worker
