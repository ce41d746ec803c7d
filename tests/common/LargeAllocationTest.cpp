// Large blocks: freed ones are kept for a like-sized request, within a bound, and handed out once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/LargeAllocation.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

TEST(LargeAllocation, FreedBlocksServeLikeSizedRequestsOnce)
{
    ReleaseKeptLargeBlocks();
    void* a = AllocateLarge(64 * kMiB);
    ASSERT_NE(a, nullptr);
    std::memset(a, 1, 64 * kMiB);
    FreeLarge(a);
    EXPECT_EQ(KeptLargeBytes(), 64 * kMiB);

    void* again = AllocateLarge(60 * kMiB);
    EXPECT_EQ(again, a);
    EXPECT_EQ(KeptLargeBytes(), 0u);
    void* other = AllocateLarge(60 * kMiB); // the kept block went out once only
    EXPECT_NE(other, a);
    for (void* p : {again, other})
        FreeLarge(p);
    ReleaseKeptLargeBlocks();
    EXPECT_EQ(KeptLargeBytes(), 0u);
}

// A request that no kept block serves, smaller than them by more than half or larger, gives them
// all back: a process whose sizes changed holds none beside its new blocks.
TEST(LargeAllocation, ARequestNoKeptBlockServesGivesThemBack)
{
    for (const size_t request : {20 * kMiB, 200 * kMiB}) {
        SCOPED_TRACE(request / kMiB);
        ReleaseKeptLargeBlocks();
        void* a = AllocateLarge(64 * kMiB);
        void* b = AllocateLarge(100 * kMiB);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        FreeLarge(a);
        FreeLarge(b);
        EXPECT_EQ(KeptLargeBytes(), 164 * kMiB);
        void* fresh = AllocateLarge(request);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(KeptLargeBytes(), 0u);
        std::memset(fresh, 1, request);
        FreeLarge(fresh);
        EXPECT_EQ(KeptLargeBytes(), request); // and is kept in their place
    }
    ReleaseKeptLargeBlocks();
}

TEST(LargeAllocation, KeptBytesStayBounded)
{
    ReleaseKeptLargeBlocks();
    std::vector<void*> blocks;
    for (int i = 0; i < 12; ++i)
        blocks.push_back(AllocateLarge(100 * kMiB));
    for (void* p : blocks)
        FreeLarge(p);
    EXPECT_LE(KeptLargeBytes(), 512 * kMiB);
    EXPECT_GT(KeptLargeBytes(), 0u);
    ReleaseKeptLargeBlocks();

    void* small = AllocateLarge(1000); // small blocks are plain ones, never kept
    ASSERT_NE(small, nullptr);
    FreeLarge(small);
    EXPECT_EQ(KeptLargeBytes(), 0u);
    FreeLarge(nullptr);
}

} // namespace
