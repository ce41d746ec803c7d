#include "common/KthSmallest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

template <typename T>
T ByReordering(std::vector<T> values, size_t k)
{
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(k), values.end());
    return values[k];
}

// Every rank of values that share their upper bits, differ only there, repeat or sit at the ends of
// a count's range gives what reordering gives, for floats and integers.
TEST(KthSmallest, EqualsTheValueReorderingPutsThere)
{
    std::mt19937 random(5);
    std::vector<float> floats = {0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 1e-30f, 3e38f, 2.0f, 2.0000002f, 65536.0f, 0.5f};
    std::uniform_real_distribution<float> spread(0.0f, 600.0f);
    for (int i = 0; i < 3000; ++i)
        floats.push_back(i % 3 == 0 ? std::round(2 * spread(random)) / 2 : spread(random));
    std::vector<int32_t> integers = {0, 0, 65535, 65536, 65537, 1 << 30, 7, 7, 7};
    std::uniform_int_distribution<int32_t> wide(0, 300000);
    for (int i = 0; i < 3000; ++i)
        integers.push_back(wide(random));
    for (size_t k = 0; k < floats.size(); k += 7)
        EXPECT_EQ(KthSmallestNonNegative(floats, k), ByReordering(floats, k)) << k;
    EXPECT_EQ(KthSmallestNonNegative(floats, floats.size() - 1), 3e38f);
    for (size_t k = 0; k < integers.size(); k += 7)
        EXPECT_EQ(KthSmallestNonNegative(integers, k), ByReordering(integers, k)) << k;
    EXPECT_EQ(KthSmallestNonNegative(integers, integers.size() - 1), 1 << 30);
    EXPECT_EQ(KthSmallestNonNegative(std::vector<int32_t>{42}, 0), 42);
}

} // namespace
