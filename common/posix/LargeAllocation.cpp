#include "common/LargeAllocation.h"

#include <sys/mman.h>

#include <cstdlib>

#include "common/LargeBlockCache.h"

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a block is not worth a huge page of its own, nor keeping.
constexpr size_t kLargeThreshold = 4 * kHugePage;

// Never destroyed: images that outlive it at exit (statics destroyed later) may still free their
// blocks into it. What it keeps then goes back with the process.
LargeBlockCache& Blocks()
{
    static LargeBlockCache* const blocks = new LargeBlockCache([](void* address) { std::free(address); });
    return *blocks;
}

} // namespace

void* AllocateLarge(size_t bytes)
{
    if (bytes < kLargeThreshold)
        return std::malloc(bytes ? bytes : 1);
    if (void* kept = Blocks().TakeKept(bytes))
        return kept;
    void* address = nullptr;
    if (posix_memalign(&address, kHugePage, bytes) != 0)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // Advice only: without huge pages the block works the same, with small pages.
    madvise(address, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    Blocks().Track(address, bytes);
    return address;
}

void FreeLarge(void* block)
{
    if (block && !Blocks().Free(block))
        std::free(block);
}

void ReleaseKeptLargeBlocks() { Blocks().ReleaseKept(); }

size_t KeptLargeBytes() { return Blocks().KeptBytes(); }
