// Large blocks come straight from VirtualAlloc (page-aligned, zero pages the system hands out
// lazily); the few most recently freed are kept for the next allocation of a like size.
#include "common/LargeAllocation.h"

#include <windows.h>

#include <cstdlib>

#include "common/LargeBlockCache.h"

namespace {

constexpr size_t kLargeThreshold = size_t{8} << 20;

void ReleaseBlock(void* address) { VirtualFree(address, 0, MEM_RELEASE); }

// Never destroyed: images freed by later statics at exit still find it.
LargeBlockCache& Blocks()
{
    static LargeBlockCache* const blocks = new LargeBlockCache(ReleaseBlock);
    return *blocks;
}

} // namespace

void* AllocateLarge(size_t bytes)
{
    if (bytes < kLargeThreshold) {
        // 16-byte aligned, as the float images need (malloc gives only 8 on 32-bit Windows).
        return _aligned_malloc(bytes ? bytes : 1, 16);
    }
    if (void* kept = Blocks().TakeKept(bytes))
        return kept;
    void* address = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!address)
        return nullptr;
    Blocks().Track(address, bytes);
    return address;
}

void FreeLarge(void* block)
{
    if (block && !Blocks().Free(block))
        _aligned_free(block);
}

void ReleaseKeptLargeBlocks() { Blocks().ReleaseKept(); }

size_t KeptLargeBytes() { return Blocks().KeptBytes(); }
