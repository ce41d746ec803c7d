#include "common/CImgF.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "common/CImg.h"
#include "common/Exception.h"
#include "common/LargeAllocation.h"
#include "common/Helpers.h"

namespace {

// n floats of storage plus 16 for the alignment, or bad_alloc when that does not fit.
void* AllocateFloats(size_t n, float*& aligned)
{
    const size_t limit = std::numeric_limits<ptrdiff_t>::max() / sizeof(float) - 16;
    if (n > limit)
        throw std::bad_alloc();
    void* block = AllocateLarge((n + 16) * sizeof(float));
    if (!block)
        throw std::bad_alloc();
    const uintptr_t address = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15};
    aligned = reinterpret_cast<float*>(address);
    return block;
}

size_t CheckedFloatCount(int width, int height, int channels, int stride)
{
    if (width < 0 || height < 0 || channels < 0 || stride < 0)
        throw Exception(StringPrintf("Invalid float image size %ix%i, %i channels, stride %i", width, height, channels, stride));
    return static_cast<size_t>(height) * static_cast<size_t>(stride);
}

// Rounds half away from zero and saturates: negative values and NaN give 0, values whose rounded
// value is above the maximum give the maximum.
inline int32_t RoundSaturate(float v, float maximum)
{
    if (!(v > 0.0f))
        return 0; // negatives round to −1 or below, which saturate at 0; NaN too
    if (v > maximum)
        v = maximum;
    return static_cast<int32_t>(v + 0.5f); // truncation is ⌊v + 0.5⌋ for v ≥ 0
}

// The same for four values at once, bit for bit.
inline __m128i RoundSaturate4(__m128 v, __m128 maximum)
{
    v = _mm_max_ps(v, _mm_setzero_ps()); // NaN gives 0 (the second operand)
    v = _mm_min_ps(v, maximum);
    return _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
}

inline bool Overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes)
{
    const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bBytes && pb < pa + aBytes;
}

// Samples of one row, same channel count on both sides.
void RowFrom8(const uint8_t* src, float* dst, int n, bool vector)
{
    int i = 0;
    if (vector) {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
            _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
            _mm_storeu_ps(dst + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
            _mm_storeu_ps(dst + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
            _mm_storeu_ps(dst + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
        }
    }
    for (; i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}

void RowFrom16(const uint16_t* src, float* dst, int n, bool vector)
{
    int i = 0;
    if (vector) {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
            _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero)));
            _mm_storeu_ps(dst + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(a, zero)));
            _mm_storeu_ps(dst + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero)));
            _mm_storeu_ps(dst + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(b, zero)));
        }
        for (; i + 4 <= n; i += 4) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
            _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero)));
        }
    }
    for (; i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}

void RowTo8(const float* src, uint8_t* dst, int n, bool vector)
{
    int i = 0;
    if (vector) {
        const __m128 maximum = _mm_set1_ps(255.0f);
        for (; i + 16 <= n; i += 16) {
            const __m128i a = RoundSaturate4(_mm_loadu_ps(src + i), maximum);
            const __m128i b = RoundSaturate4(_mm_loadu_ps(src + i + 4), maximum);
            const __m128i c = RoundSaturate4(_mm_loadu_ps(src + i + 8), maximum);
            const __m128i d = RoundSaturate4(_mm_loadu_ps(src + i + 12), maximum);
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
        }
        for (; i + 4 <= n; i += 4) {
            const __m128i a = RoundSaturate4(_mm_loadu_ps(src + i), maximum);
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, a), a);
            const int32_t four = _mm_cvtsi128_si32(packed);
            std::memcpy(dst + i, &four, 4);
        }
    }
    for (; i < n; ++i)
        dst[i] = static_cast<uint8_t>(RoundSaturate(src[i], 255.0f));
}

// Signed saturating pack of values 0 … 65535: shift into the signed range and back.
inline __m128i Pack16(__m128i a, __m128i b)
{
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias));
    return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
}

void RowTo16(const float* src, uint16_t* dst, int n, bool vector)
{
    int i = 0;
    if (vector) {
        const __m128 maximum = _mm_set1_ps(65535.0f);
        for (; i + 16 <= n; i += 16) {
            const __m128i a = RoundSaturate4(_mm_loadu_ps(src + i), maximum);
            const __m128i b = RoundSaturate4(_mm_loadu_ps(src + i + 4), maximum);
            const __m128i c = RoundSaturate4(_mm_loadu_ps(src + i + 8), maximum);
            const __m128i d = RoundSaturate4(_mm_loadu_ps(src + i + 12), maximum);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Pack16(a, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), Pack16(c, d));
        }
        for (; i + 4 <= n; i += 4) {
            const __m128i a = RoundSaturate4(_mm_loadu_ps(src + i), maximum);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), Pack16(a, a));
        }
    }
    for (; i < n; ++i)
        dst[i] = static_cast<uint16_t>(RoundSaturate(src[i], 65535.0f));
}

} // namespace

int CImgF::DefaultStride(int width, int channels) { return (width * channels + 3) & ~3; }

CImgF::CImgF(const CImgF& other)
{
    if (other.m_pData)
        Assign(other.m_pData, other.m_iWidth, other.m_iHeight, other.m_iChannels, other.m_iStride);
}

CImgF& CImgF::operator=(const CImgF& other)
{
    if (this != &other) {
        if (other.m_pData)
            Assign(other.m_pData, other.m_iWidth, other.m_iHeight, other.m_iChannels, other.m_iStride);
        else
            Free();
    }
    return *this;
}

void CImgF::Resize(int width, int height, int channels, int stride)
{
    if (width < 0 || channels < 0 || static_cast<int64_t>(width) * channels > std::numeric_limits<int32_t>::max() - 3)
        throw std::bad_alloc();
    if (stride == -1)
        stride = DefaultStride(width, channels);
    const size_t n = CheckedFloatCount(width, height, channels, stride);
    if (!m_bOwned || !m_pAllocation || n > m_iCapacity) {
        float* aligned = nullptr;
        void* block = AllocateFloats(n, aligned);
        Free();
        m_pAllocation = block;
        m_pData = aligned;
        m_iCapacity = n;
    }
    m_iWidth = width;
    m_iHeight = height;
    m_iChannels = channels;
    m_iStride = stride;
    m_bOwned = true;
}

void CImgF::Assign(const float* source, int width, int height, int channels, int stride)
{
    const size_t n = CheckedFloatCount(width, height, channels, stride);
    float* aligned = nullptr;
    void* block = AllocateFloats(n, aligned);
    if (n)
        std::memcpy(aligned, source, n * sizeof(float));
    Free(); // after the copy, since source may lie inside the old storage
    m_pAllocation = block;
    m_pData = aligned;
    m_iCapacity = n;
    m_iWidth = width;
    m_iHeight = height;
    m_iChannels = channels;
    m_iStride = stride;
    m_bOwned = true;
}

void CImgF::Wrap(float* data, int width, int height, int channels, int stride)
{
    Free();
    m_pData = data;
    m_iWidth = width;
    m_iHeight = height;
    m_iChannels = channels;
    m_iStride = stride;
    m_bOwned = false;
}

void CImgF::View(const CImgF& other)
{
    if (&other == this)
        return;
    Wrap(other.m_pData, other.m_iWidth, other.m_iHeight, other.m_iChannels, other.m_iStride);
}

void CImgF::Free()
{
    if (m_bOwned)
        FreeLarge(m_pAllocation);
    m_pAllocation = nullptr;
    m_iCapacity = 0;
    m_pData = nullptr;
    m_iWidth = m_iHeight = m_iChannels = m_iStride = 0;
    m_bOwned = true;
}

void CImgF::Swap(CImgF& other) noexcept
{
    std::swap(m_pData, other.m_pData);
    std::swap(m_pAllocation, other.m_pAllocation);
    std::swap(m_iCapacity, other.m_iCapacity);
    std::swap(m_iWidth, other.m_iWidth);
    std::swap(m_iHeight, other.m_iHeight);
    std::swap(m_iChannels, other.m_iChannels);
    std::swap(m_iStride, other.m_iStride);
    std::swap(m_bOwned, other.m_bOwned);
}

void CImgF::Fill(float value)
{
    if (m_pData)
        std::fill(m_pData, m_pData + FloatCount(), value);
}

void CImgF::Multiply(float factor)
{
    if (!m_pData)
        return;
    const int n = m_iWidth * m_iChannels;
    const bool vector = m_iChannels == 4 && m_iStride % 4 == 0;
    const __m128 f = _mm_set1_ps(factor);
    for (int y = 0; y < m_iHeight; ++y) {
        float* row = Row(y);
        if (vector) {
            for (int x = 0; x < n; x += 4)
                _mm_storeu_ps(row + x, _mm_mul_ps(_mm_loadu_ps(row + x), f));
        } else {
            for (int i = 0; i < n; ++i)
                row[i] *= factor;
        }
    }
}

void CImgF::MinMax(float& min, float& max) const
{
    min = max = 0.0f;
    if (Empty())
        return;
    min = max = m_pData[0];
    const int n = m_iWidth * m_iChannels;
    for (int y = 0; y < m_iHeight; ++y) {
        const float* row = Row(y);
        for (int i = 0; i < n; ++i) {
            min = std::min(min, row[i]);
            max = std::max(max, row[i]);
        }
    }
}

void CImgF::Normalize(float a, float b)
{
    float min, max;
    MinMax(min, max);
    if (max == min) {
        Fill(0.0f);
        return;
    }
    if (a == min && b == max)
        return;
    const float range = max - min, target = b - a;
    const int n = m_iWidth * m_iChannels;
    for (int y = 0; y < m_iHeight; ++y) {
        float* row = Row(y);
        for (int i = 0; i < n; ++i)
            row[i] = (row[i] - min) / range * target + a;
    }
}

float CImgF::Linear(float x, float y, int c) const
{
    // Written so that NaN ends up at 0: a comparison with NaN is false.
    const float maxX = static_cast<float>(m_iWidth - 1), maxY = static_cast<float>(m_iHeight - 1);
    x = x > 0.0f ? (x < maxX ? x : maxX) : 0.0f;
    y = y > 0.0f ? (y < maxY ? y : maxY) : 0.0f;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
    const int right = fx > 0.0f ? ix + 1 : ix;
    const int lower = fy > 0.0f ? iy + 1 : iy;
    const float p00 = At(ix, iy, c), p10 = At(right, iy, c), p01 = At(ix, lower, c), p11 = At(right, lower, c);
    return ((p00 + p11 - p01 - p10) * fy + (p10 - p00)) * fx + p00 + (p01 - p00) * fy;
}

void CImgF::CopyFrom(const CImg& src, int srcX, int srcY, int dstX, int dstY, int w, int h)
{
    if (src.m_iBytesPerPixel != 1 && src.m_iBytesPerPixel != 2)
        throw Exception("CImgF::CopyFrom: invalid iBytesPerChannel");
    const int rows = std::min(h, m_iHeight - dstY);
    const int cols = std::min(w, m_iWidth - dstX);
    if (rows <= 0 || cols <= 0 || !m_pData || !src.m_pData)
        return;
    const int n = std::min(m_iChannels, src.m_iChannels);
    const bool sameLayout = m_iChannels == src.m_iChannels;
    for (int row = 0; row < rows; ++row) {
        float* d = Pixel(dstX, dstY + row);
        const uint8_t* s = src.Row(srcY + row) + static_cast<ptrdiff_t>(srcX) * src.m_iChannels * src.m_iBytesPerPixel;
        if (sameLayout) {
            const int samples = cols * n;
            const bool vector = !Overlaps(s, static_cast<size_t>(samples) * src.m_iBytesPerPixel, d, samples * sizeof(float));
            if (src.m_iBytesPerPixel == 1)
                RowFrom8(s, d, samples, vector);
            else
                RowFrom16(reinterpret_cast<const uint16_t*>(s), d, samples, vector);
            continue;
        }
        for (int x = 0; x < cols; ++x) {
            float* dp = d + static_cast<ptrdiff_t>(x) * m_iChannels;
            if (src.m_iBytesPerPixel == 1) {
                const uint8_t* sp = s + static_cast<ptrdiff_t>(x) * src.m_iChannels;
                for (int c = 0; c < n; ++c)
                    dp[c] = static_cast<float>(sp[c]);
            } else {
                const uint16_t* sp = reinterpret_cast<const uint16_t*>(s) + static_cast<ptrdiff_t>(x) * src.m_iChannels;
                for (int c = 0; c < n; ++c)
                    dp[c] = static_cast<float>(sp[c]);
            }
        }
    }
}

void CImgF::CopyTo(CImg& dst, int srcX, int srcY, int dstX, int dstY, int w, int h) const
{
    if (dst.m_iBytesPerPixel != 1 && dst.m_iBytesPerPixel != 2)
        throw Exception("CImgF::CopyTo: invalid iBytesPerChannel");
    const int rows = std::min(h, m_iHeight - srcY);
    const int cols = std::min(w, m_iWidth - srcX);
    if (rows <= 0 || cols <= 0 || !m_pData || !dst.m_pData)
        return;
    const int n = std::min(m_iChannels, dst.m_iChannels);
    const bool sameLayout = m_iChannels == dst.m_iChannels;
    for (int row = 0; row < rows; ++row) {
        const float* s = Pixel(srcX, srcY + row);
        uint8_t* d = dst.Row(dstY + row) + static_cast<ptrdiff_t>(dstX) * dst.m_iChannels * dst.m_iBytesPerPixel;
        if (sameLayout) {
            const int samples = cols * n;
            const bool vector = !Overlaps(s, samples * sizeof(float), d, static_cast<size_t>(samples) * dst.m_iBytesPerPixel);
            if (dst.m_iBytesPerPixel == 1)
                RowTo8(s, d, samples, vector);
            else
                RowTo16(s, reinterpret_cast<uint16_t*>(d), samples, vector);
            continue;
        }
        for (int x = 0; x < cols; ++x) {
            const float* sp = s + static_cast<ptrdiff_t>(x) * m_iChannels;
            if (dst.m_iBytesPerPixel == 1) {
                uint8_t* dp = d + static_cast<ptrdiff_t>(x) * dst.m_iChannels;
                for (int c = 0; c < n; ++c)
                    dp[c] = static_cast<uint8_t>(RoundSaturate(sp[c], 255.0f));
            } else {
                uint16_t* dp = reinterpret_cast<uint16_t*>(d) + static_cast<ptrdiff_t>(x) * dst.m_iChannels;
                for (int c = 0; c < n; ++c)
                    dp[c] = static_cast<uint16_t>(RoundSaturate(sp[c], 65535.0f));
            }
        }
    }
}

void CImgF::draw_image(const CImgF& src, int x, int y, int w, int h)
{
    if (Empty())
        return;
    if (w == -1)
        w = src.m_iWidth;
    if (h == -1)
        h = src.m_iHeight;
    if (src.m_iChannels != m_iChannels)
        throw Exception("CImgF::draw_image requires identical formats");
    if (src.Empty() || src.m_pData == m_pData)
        return;
    int srcX = 0, srcY = 0;
    if (y < 0) {
        srcY = -y;
        h += y;
        y = 0;
    }
    if (x < 0) {
        srcX = -x;
        w += x;
        x = 0;
    }
    // Also keep within the source, which the callers' rectangles may exceed.
    const int rows = std::min({h, m_iHeight - y, src.m_iHeight - srcY});
    const int cols = std::min({w, m_iWidth - x, src.m_iWidth - srcX});
    if (rows <= 0 || cols <= 0)
        return;
    for (int row = 0; row < rows; ++row)
        std::memcpy(Pixel(x, y + row), src.Pixel(srcX, srcY + row), static_cast<size_t>(cols) * m_iChannels * sizeof(float));
}

CImgF RowsView(const CImgF& image, int first, int count)
{
    CImgF view;
    view.Wrap(image.Row(first), image.m_iWidth, count, image.m_iChannels, image.m_iStride);
    return view;
}

CImgF ColumnsView(const CImgF& image, int first, int count)
{
    CImgF view;
    view.Wrap(image.Row(0) + static_cast<ptrdiff_t>(first) * image.m_iChannels, count,
              image.m_iHeight, image.m_iChannels, image.m_iStride);
    return view;
}
