// The large blocks handed out and the few most recently freed ones kept for the next allocation of
// a like size, the same on every platform; the platform's LargeAllocation gets and returns the
// system's blocks around it.
#pragma once

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

class LargeBlockCache {
public:
    // How a block goes back to the system.
    using ReleaseFunction = void (*)(void* address);
    explicit LargeBlockCache(ReleaseFunction release) : m_pRelease(release) {}

    // The smallest kept block that fits without wasting more than half of the request, or null;
    // then every kept block goes back: sizes that changed leave them to no request of the kind
    // they were kept for, and a process whose runs grow would otherwise hold them beside its new
    // working set.
    void* TakeKept(size_t bytes);
    // A new block from the system, now handed out.
    void Track(void* address, size_t bytes);
    // Keeps the block (giving the oldest kept ones back beyond the limits); false when it is not one
    // of these (a small one).
    bool Free(void* address);
    void ReleaseKept();
    size_t KeptBytes();

private:
    struct Block {
        void* address;
        size_t bytes;
    };

    ReleaseFunction m_pRelease;
    std::mutex m_Mutex;
    std::unordered_map<void*, size_t> m_Live;
    std::vector<Block> m_Kept; // oldest first
    size_t m_iKeptBytes = 0;
};
