// The k-th smallest of many values without reordering them: two passes that count the values by
// their upper and then their lower 16 bits. Non-negative floats and non-negative integers order as
// their bits do, so the result is exactly the value std::nth_element would put at position k.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/Assert.h"

// k < values.size(); every value not negative (for floats: no −0 and no NaN, as std::abs gives).
template <typename T>
T KthSmallestNonNegative(const std::vector<T>& values, size_t k)
{
    static_assert(sizeof(T) == sizeof(uint32_t) && (std::is_floating_point_v<T> || std::is_integral_v<T>));
    CALMORA_ASSERT(k < values.size());
    std::vector<size_t> counts(size_t{1} << 16);
    for (const T v : values)
        ++counts[std::bit_cast<uint32_t>(v) >> 16];
    auto pick = [&counts](size_t& rank) {
        uint32_t bucket = 0;
        while (rank >= counts[bucket])
            rank -= counts[bucket++];
        return bucket;
    };
    const uint32_t upper = pick(k);
    std::fill(counts.begin(), counts.end(), 0);
    for (const T v : values) {
        const uint32_t bits = std::bit_cast<uint32_t>(v);
        if (bits >> 16 == upper)
            ++counts[bits & 0xFFFFu];
    }
    return std::bit_cast<T>(upper << 16 | pick(k));
}
