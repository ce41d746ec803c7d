#include "filterhost/PngRowFilter.h"

#include <emmintrin.h>

#include <cstring>
#include <utility>

#include "filterhost/PngPaeth.h"

namespace filterhost {
namespace {

constexpr size_t kLead = 16; // zeros before a row: the missing left neighbours of its first pixel
constexpr size_t kTail = 16; // room after a row for the last, partial vector

enum Filter : uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kFilters };

// The neighbours of sixteen bytes x: a to the left, b above, c above to the left.
struct Neighbours {
    __m128i x, a, b, c;
};

Neighbours Load(const uint8_t* row, const uint8_t* above, size_t i, size_t bpp)
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i - bpp))};
}

// ⌊(a + b) / 2⌋ per byte.
__m128i Average(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

__m128i Paeth(const Neighbours& n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = PaethLanes(_mm_unpacklo_epi8(n.a, zero), _mm_unpacklo_epi8(n.b, zero),
                                   _mm_unpacklo_epi8(n.c, zero));
    const __m128i high = PaethLanes(_mm_unpackhi_epi8(n.a, zero), _mm_unpackhi_epi8(n.b, zero),
                                    _mm_unpackhi_epi8(n.c, zero));
    return _mm_packus_epi16(low, high);
}

template <Filter F>
__m128i Filtered(const Neighbours& n)
{
    if constexpr (F == kNone)
        return n.x;
    else if constexpr (F == kSub)
        return _mm_sub_epi8(n.x, n.a);
    else if constexpr (F == kUp)
        return _mm_sub_epi8(n.x, n.b);
    else if constexpr (F == kAverage)
        return _mm_sub_epi8(n.x, Average(n.a, n.b));
    else
        return _mm_sub_epi8(n.x, Paeth(n));
}

// |v| of each byte read as signed, 128 for −128.
__m128i Magnitude(__m128i v) { return _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v)); }

// Ones in the first `count` bytes (count < 16), zeros after.
__m128i FirstBytes(size_t count)
{
    alignas(16) uint8_t mask[16] = {};
    std::memset(mask, 0xFF, count);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
}

template <Filter F>
void Write(const uint8_t* row, const uint8_t* above, size_t n, size_t bpp, uint8_t* out)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Filtered<F>(Load(row, above, i, bpp)));
    if (i < n) {
        alignas(16) uint8_t last[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(last), Filtered<F>(Load(row, above, i, bpp)));
        std::memcpy(out + i, last, n - i);
    }
}

} // namespace

PngRowFilter::PngRowFilter(size_t rowBytes, int bytesPerPixel)
    : m_nBytes(rowBytes), m_nBpp(static_cast<size_t>(bytesPerPixel)),
      m_Storage(std::make_unique<uint8_t[]>(2 * (kLead + rowBytes + kTail))), m_pRow(m_Storage.get() + kLead),
      m_pAbove(m_Storage.get() + kLead + rowBytes + kTail + kLead)
{
}

void PngRowFilter::TakeAsAbove() { std::swap(m_pRow, m_pAbove); }

void PngRowFilter::Filter(uint8_t* out)
{
    const size_t n = m_nBytes, bpp = m_nBpp;
    const uint8_t* row = m_pRow;
    const uint8_t* above = m_pAbove;
    // The five sums, each in two 64-bit halves.
    __m128i sums[kFilters];
    for (__m128i& s : sums)
        s = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    auto add = [&](const Neighbours& nb, __m128i keep) {
        sums[kNone] = _mm_add_epi64(sums[kNone],
                                    _mm_sad_epu8(_mm_and_si128(Magnitude(Filtered<kNone>(nb)), keep), zero));
        sums[kSub] = _mm_add_epi64(sums[kSub], _mm_sad_epu8(_mm_and_si128(Magnitude(Filtered<kSub>(nb)), keep), zero));
        sums[kUp] = _mm_add_epi64(sums[kUp], _mm_sad_epu8(_mm_and_si128(Magnitude(Filtered<kUp>(nb)), keep), zero));
        sums[kAverage] = _mm_add_epi64(sums[kAverage],
                                       _mm_sad_epu8(_mm_and_si128(Magnitude(Filtered<kAverage>(nb)), keep), zero));
        sums[kPaeth] = _mm_add_epi64(sums[kPaeth],
                                     _mm_sad_epu8(_mm_and_si128(Magnitude(Filtered<kPaeth>(nb)), keep), zero));
    };
    const __m128i all = _mm_set1_epi8(-1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        add(Load(row, above, i, bpp), all);
    if (i < n)
        add(Load(row, above, i, bpp), FirstBytes(n - i));

    int best = kNone;
    uint64_t bestSum = UINT64_MAX;
    for (int f = kNone; f < kFilters; ++f) {
        alignas(16) uint64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums[f]);
        if (halves[0] + halves[1] < bestSum) {
            bestSum = halves[0] + halves[1];
            best = f;
        }
    }
    out[0] = static_cast<uint8_t>(best);
    switch (best) {
    case kNone:
        std::memcpy(out + 1, row, n);
        break;
    case kSub:
        Write<kSub>(row, above, n, bpp, out + 1);
        break;
    case kUp:
        Write<kUp>(row, above, n, bpp, out + 1);
        break;
    case kAverage:
        Write<kAverage>(row, above, n, bpp, out + 1);
        break;
    default:
        Write<kPaeth>(row, above, n, bpp, out + 1);
        break;
    }
    std::swap(m_pRow, m_pAbove);
}

} // namespace filterhost
