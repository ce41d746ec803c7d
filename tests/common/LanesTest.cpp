#include <gtest/gtest.h>

#include "common/Lanes.h"

// A partial load reads only the first n floats and gives 0 in the others; a partial store writes
// only the first n, so a pixel at the end of a row never spills into what follows it.
TEST(Lanes, PartialLoadsAndStoresTouchOnlyTheirFloats)
{
    for (int n = 0; n <= 4; ++n) {
        SCOPED_TRACE(n);
        float source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        alignas(16) float loaded[4];
        Lane<Vec4>::Store(loaded, Lane<Vec4>::LoadFirst(source, n));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(loaded[k], k < n ? source[k] : 0.0f) << k;

        float target[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        Lane<Vec4>::StoreFirst(target, Lane<Vec4>::Load(source + 4), n);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(target[k], k < n ? source[4 + k] : -1.0f) << k;

        float one = -1;
        Lane<float>::StoreFirst(&one, Lane<float>::LoadFirst(source + 2, n), n);
        EXPECT_EQ(one, n >= 1 ? 3.0f : -1.0f);
    }
}
