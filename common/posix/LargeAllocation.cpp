#include "common/LargeAllocation.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a block is not worth a huge page of its own.
constexpr size_t kHugeThreshold = 4 * kHugePage;

} // namespace

void* AllocateLarge(size_t bytes)
{
    if (bytes < kHugeThreshold)
        return std::malloc(bytes ? bytes : 1);
    void* block = nullptr;
    if (posix_memalign(&block, kHugePage, bytes) != 0)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // Advice only: without huge pages the block works the same, with small pages.
    madvise(block, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    return block;
}

void FreeLarge(void* block) { std::free(block); }
