// CImgF's conversions from and to CImg samples: 8-bit and 16-bit samples go through one template
// over the sample type; only the vector loops, which widen and narrow differently, are written
// per type.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/CImg.h"
#include "common/CImgF.h"
#include "common/Exception.h"

namespace {

// Rounds half away from zero and saturates: negative values and NaN give 0, values whose rounded
// value is above the maximum give the maximum.
inline int32_t RoundSaturate(float v, float maximum)
{
    if (!(v > 0.0f))
        return 0; // negatives round to −1 or below, which saturate at 0; NaN too
    // The cut comes before the cast because converting a float outside the int32_t range is
    // undefined. With a maximum of 255, 300 becomes 255, then 255.5, which truncates to 255.
    if (v > maximum)
        v = maximum;
    return static_cast<int32_t>(v + 0.5f); // truncation is ⌊v + 0.5⌋ for v ≥ 0
}

// The same for four values at once, bit for bit.
inline __m128i RoundSaturate4(__m128 v, __m128 maximum)
{
    v = _mm_max_ps(v, _mm_setzero_ps()); // NaN gives 0 (the second operand)
    // Without this limit, a value beyond the int32 range would convert to 0x80000000, a negative
    // number, instead of the maximum.
    v = _mm_min_ps(v, maximum);
    return _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
}

// Compares half-open byte ranges as integers, as the pointers may belong to unrelated buffers.
// Ranges that only touch do not overlap: 16 bytes at 100 and a block starting at 116 give false.
inline bool Overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes)
{
    const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bBytes && pb < pa + aBytes;
}

// Signed saturating pack of values 0 … 65535: shift into the signed range and back.
inline __m128i Pack16(__m128i a, __m128i b)
{
    // SSE2 has no unsigned pack from 32 to 16 bits, hence the detour: 65535 becomes 32767
    // (0x7FFF), packs unchanged, and flipping the top bit gives 0xFFFF; 0 goes through −32768
    // (0x8000) back to 0.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias));
    return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
}

// The general value only exists to be specialised. A new sample type needs its own maximum here,
// or RoundSaturate would turn its samples into 0.
template <class Sample>
constexpr float kMaximum = 0.0f;
template <>
constexpr float kMaximum<uint8_t> = 255.0f;
template <>
constexpr float kMaximum<uint16_t> = 65535.0f;

// The vector part of a row's widening: samples [0, i) with i returned, a multiple of four.
int VectorFrom(const uint8_t* src, float* dst, int n)
{
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    // Each load takes 16 bytes, so the loop runs only while 16 samples remain; the caller converts
    // the rest. For n = 35 it returns 32.
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Interleaving with zero bytes widens without sign: lo gets samples 0–7 and hi 8–15 as
        // 16-bit numbers, and the next unpacking makes them 32-bit for the conversion to float.
        const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
        _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(dst + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(dst + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(dst + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
    return i;
}

int VectorFrom(const uint16_t* src, float* dst, int n)
{
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
        _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero)));
        _mm_storeu_ps(dst + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(a, zero)));
        _mm_storeu_ps(dst + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero)));
        _mm_storeu_ps(dst + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(b, zero)));
    }
    // The 8-byte load reads exactly four samples and so stays inside the row. For n = 23 the first
    // loop ends at 16, this one at 20, and three samples are left to the caller.
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero)));
    }
    return i;
}

// The vector part of a row's rounding and narrowing, likewise.
int VectorTo(const float* src, uint8_t* dst, int n)
{
    const __m128 maximum = _mm_set1_ps(255.0f);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = RoundSaturate4(_mm_loadu_ps(src + i), maximum);
        const __m128i b = RoundSaturate4(_mm_loadu_ps(src + i + 4), maximum);
        const __m128i c = RoundSaturate4(_mm_loadu_ps(src + i + 8), maximum);
        const __m128i d = RoundSaturate4(_mm_loadu_ps(src + i + 12), maximum);
        // The signed packs change no value, as RoundSaturate4 has already limited each one to 0 …
        // 255. The nesting keeps the samples in the order a, b, c, d.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
    }
    for (; i + 4 <= n; i += 4) {
        const __m128i a = RoundSaturate4(_mm_loadu_ps(src + i), maximum);
        // Only the low four bytes of the result matter; the other operands are fillers. Copying
        // just those four keeps the write from running past the end of the row.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, a), a);
        const int32_t four = _mm_cvtsi128_si32(packed);
        std::memcpy(dst + i, &four, 4);
    }
    return i;
}

int VectorTo(const float* src, uint16_t* dst, int n)
{
    const __m128 maximum = _mm_set1_ps(65535.0f);
    int i = 0;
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
        // Pack16 leaves the same four samples in both halves, and the store writes the low 8 bytes
        // only.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), Pack16(a, a));
    }
    return i;
}

// Rows [0, rows) of cols pixels from src (sample type Sample) into dst; n channels are copied,
// the pixels' own channel counts being srcChannels and dstChannels.
template <class Sample>
void CopyRowsFrom(const CImg& src, int srcX, int srcY, CImgF& dst, int dstX, int dstY, int cols, int rows, int n)
{
    // With equal channel counts n equals both of them, so a row is one unbroken run of cols * n
    // samples. Otherwise the pixels must be stepped through one by one.
    const bool sameLayout = dst.m_iChannels == src.m_iChannels;
    for (int row = 0; row < rows; ++row) {
        float* d = dst.Pixel(dstX, dstY + row);
        // The cast comes before the offset so that srcX counts in samples: column 10 of a
        // 3-channel image is 30 samples on, which is 60 bytes for uint16_t.
        const Sample* s = reinterpret_cast<const Sample*>(src.Row(srcY + row)) +
                          static_cast<ptrdiff_t>(srcX) * src.m_iChannels;
        if (sameLayout) {
            const int samples = cols * n;
            int i = 0;
            // The vector loop loads a whole block before it stores any of it, which on shared
            // memory could differ from going sample by sample. For an overlapping row i stays 0
            // and the plain loop does all of it.
            if (!Overlaps(s, static_cast<size_t>(samples) * sizeof(Sample), d, samples * sizeof(float)))
                i = VectorFrom(s, d, samples);
            for (; i < samples; ++i)
                d[i] = static_cast<float>(s[i]);
            continue;
        }
        // Destination channels from n on keep their old contents: copying 3 channels into 4 leaves
        // dp[3] alone.
        for (int x = 0; x < cols; ++x) {
            float* dp = d + static_cast<ptrdiff_t>(x) * dst.m_iChannels;
            const Sample* sp = s + static_cast<ptrdiff_t>(x) * src.m_iChannels;
            for (int c = 0; c < n; ++c)
                dp[c] = static_cast<float>(sp[c]);
        }
    }
}

// The reverse of CopyRowsFrom, with the same choice of loops. Sample selects both the VectorTo
// overload and the maximum, which must agree.
template <class Sample>
void CopyRowsTo(const CImgF& src, int srcX, int srcY, CImg& dst, int dstX, int dstY, int cols, int rows, int n)
{
    const bool sameLayout = src.m_iChannels == dst.m_iChannels;
    for (int row = 0; row < rows; ++row) {
        const float* s = src.Pixel(srcX, srcY + row);
        Sample* d = reinterpret_cast<Sample*>(dst.Row(dstY + row)) + static_cast<ptrdiff_t>(dstX) * dst.m_iChannels;
        if (sameLayout) {
            const int samples = cols * n;
            int i = 0;
            if (!Overlaps(s, samples * sizeof(float), d, static_cast<size_t>(samples) * sizeof(Sample)))
                i = VectorTo(s, d, samples);
            // Finishes what VectorTo left. It has to round exactly as RoundSaturate4 does, or a
            // sample's result would depend on its position in the row.
            for (; i < samples; ++i)
                d[i] = static_cast<Sample>(RoundSaturate(s[i], kMaximum<Sample>));
            continue;
        }
        for (int x = 0; x < cols; ++x) {
            const float* sp = s + static_cast<ptrdiff_t>(x) * src.m_iChannels;
            Sample* dp = d + static_cast<ptrdiff_t>(x) * dst.m_iChannels;
            for (int c = 0; c < n; ++c)
                dp[c] = static_cast<Sample>(RoundSaturate(sp[c], kMaximum<Sample>));
        }
    }
}

} // namespace

void CImgF::CopyFrom(const CImg& src, int srcX, int srcY, int dstX, int dstY, int w, int h)
{
    // Checked before the size, so an unsupported sample width throws even when there is nothing to
    // copy.
    if (src.m_iBytesPerSample != 1 && src.m_iBytesPerSample != 2)
        throw Exception("CImgF::CopyFrom: invalid iBytesPerChannel");
    // The clipping looks at this image only: width 100, dstX 90 and w 20 leave 10 columns. The
    // caller must pick a rectangle that src really holds and offsets that are not negative.
    const int rows = std::min(h, m_iHeight - dstY);
    const int cols = std::min(w, m_iWidth - dstX);
    if (rows <= 0 || cols <= 0 || !m_pData || !src.m_pData)
        return;
    const int n = std::min(m_iChannels, src.m_iChannels);
    if (src.m_iBytesPerSample == 1)
        CopyRowsFrom<uint8_t>(src, srcX, srcY, *this, dstX, dstY, cols, rows, n);
    else
        CopyRowsFrom<uint16_t>(src, srcX, srcY, *this, dstX, dstY, cols, rows, n);
}

void CImgF::CopyTo(CImg& dst, int srcX, int srcY, int dstX, int dstY, int w, int h) const
{
    if (dst.m_iBytesPerSample != 1 && dst.m_iBytesPerSample != 2)
        throw Exception("CImgF::CopyTo: invalid iBytesPerChannel");
    // Here this image is the source, so srcX and srcY limit the size; the caller must make sure
    // that the rectangle fits into dst.
    const int rows = std::min(h, m_iHeight - srcY);
    const int cols = std::min(w, m_iWidth - srcX);
    if (rows <= 0 || cols <= 0 || !m_pData || !dst.m_pData)
        return;
    const int n = std::min(m_iChannels, dst.m_iChannels);
    if (dst.m_iBytesPerSample == 1)
        CopyRowsTo<uint8_t>(*this, srcX, srcY, dst, dstX, dstY, cols, rows, n);
    else
        CopyRowsTo<uint16_t>(*this, srcX, srcY, dst, dstX, dstY, cols, rows, n);
}
