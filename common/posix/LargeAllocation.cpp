#include "common/LargeAllocation.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a block is not worth a huge page of its own, nor keeping.
constexpr size_t kLargeThreshold = 4 * kHugePage;
// What freed blocks may hold at most, oldest given back first: about one run's working images.
constexpr size_t kKeptBytesLimit = size_t{512} << 20;
constexpr size_t kKeptBlocksLimit = 8;

struct Block {
    void* address;
    size_t bytes;
};

// The sizes of the large blocks handed out and the freed ones kept for reuse.
class LargeBlocks {
public:
    void* Allocate(size_t bytes)
    {
        {
            std::lock_guard lock(m_Mutex);
            // The smallest kept block that fits without wasting more than half of the request.
            size_t best = m_Kept.size();
            for (size_t i = 0; i < m_Kept.size(); ++i) {
                const size_t have = m_Kept[i].bytes;
                if (have >= bytes && have - bytes <= bytes / 2 && (best == m_Kept.size() || have < m_Kept[best].bytes))
                    best = i;
            }
            if (best != m_Kept.size()) {
                const Block block = m_Kept[best];
                m_Kept.erase(m_Kept.begin() + static_cast<ptrdiff_t>(best));
                m_iKeptBytes -= block.bytes;
                m_Live[block.address] = block.bytes;
                return block.address;
            }
        }
        void* address = nullptr;
        if (posix_memalign(&address, kHugePage, bytes) != 0)
            return nullptr;
#ifdef MADV_HUGEPAGE
        // Advice only: without huge pages the block works the same, with small pages.
        madvise(address, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
        std::lock_guard lock(m_Mutex);
        m_Live[address] = bytes;
        return address;
    }

    // False when the block is not one of ours (a small one from malloc).
    bool Free(void* address)
    {
        std::vector<Block> release;
        {
            std::lock_guard lock(m_Mutex);
            const auto live = m_Live.find(address);
            if (live == m_Live.end())
                return false;
            const Block block{address, live->second};
            m_Live.erase(live);
            m_Kept.push_back(block);
            m_iKeptBytes += block.bytes;
            while (m_iKeptBytes > kKeptBytesLimit || m_Kept.size() > kKeptBlocksLimit) {
                release.push_back(m_Kept.front());
                m_iKeptBytes -= m_Kept.front().bytes;
                m_Kept.erase(m_Kept.begin());
            }
        }
        for (const Block& b : release)
            std::free(b.address);
        return true;
    }

    void ReleaseKept()
    {
        std::vector<Block> release;
        {
            std::lock_guard lock(m_Mutex);
            release.swap(m_Kept);
            m_iKeptBytes = 0;
        }
        for (const Block& b : release)
            std::free(b.address);
    }

    size_t KeptBytes()
    {
        std::lock_guard lock(m_Mutex);
        return m_iKeptBytes;
    }

private:
    std::mutex m_Mutex;
    std::unordered_map<void*, size_t> m_Live;
    std::vector<Block> m_Kept; // oldest first
    size_t m_iKeptBytes = 0;
};

// Never destroyed: images that outlive it at exit (statics destroyed later) may still free their
// blocks into it. What it keeps then goes back with the process.
LargeBlocks& Blocks()
{
    static LargeBlocks* const blocks = new LargeBlocks;
    return *blocks;
}

} // namespace

void* AllocateLarge(size_t bytes)
{
    if (bytes < kLargeThreshold)
        return std::malloc(bytes ? bytes : 1);
    return Blocks().Allocate(bytes);
}

void FreeLarge(void* block)
{
    if (block && !Blocks().Free(block))
        std::free(block);
}

void ReleaseKeptLargeBlocks() { Blocks().ReleaseKept(); }

size_t KeptLargeBytes() { return Blocks().KeptBytes(); }
