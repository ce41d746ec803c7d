#include "worker/PixelBuffer.h"

#include <cstdlib>
#include <new>

namespace worker {

PixelBuffer::~PixelBuffer() { Free(); }

void PixelBuffer::Reserve(size_t n)
{
    if (n <= m_nCapacity)
        return;
    // realloc: large blocks are remapped rather than copied as the image grows.
    void* grown = std::realloc(m_pData, n);
    if (!grown)
        throw std::bad_alloc();
    m_pData = static_cast<uint8_t*>(grown);
    m_nCapacity = n;
}

void PixelBuffer::Free()
{
    std::free(m_pData);
    m_pData = nullptr;
    m_nCapacity = 0;
}

} // namespace worker
