// Large blocks come straight from VirtualAlloc (page-aligned, zero pages the system hands out
// lazily); the few most recently freed are kept for the next allocation of a like size.
#include "common/LargeAllocation.h"

#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kLargeThreshold = size_t{8} << 20;
constexpr size_t kKeptBytesLimit = size_t{512} << 20;
constexpr size_t kKeptBlocksLimit = 8;

struct Block {
    void* address;
    size_t bytes;
};

class LargeBlocks {
public:
    void* Allocate(size_t bytes)
    {
        {
            std::lock_guard lock(m_Mutex);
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
        void* address = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!address)
            return nullptr;
        std::lock_guard lock(m_Mutex);
        m_Live[address] = bytes;
        return address;
    }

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
            VirtualFree(b.address, 0, MEM_RELEASE);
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
            VirtualFree(b.address, 0, MEM_RELEASE);
    }

    size_t KeptBytes()
    {
        std::lock_guard lock(m_Mutex);
        return m_iKeptBytes;
    }

private:
    std::mutex m_Mutex;
    std::unordered_map<void*, size_t> m_Live;
    std::vector<Block> m_Kept;
    size_t m_iKeptBytes = 0;
};

// Never destroyed: images freed by later statics at exit still find it.
LargeBlocks& Blocks()
{
    static LargeBlocks* const blocks = new LargeBlocks;
    return *blocks;
}

} // namespace

void* AllocateLarge(size_t bytes)
{
    if (bytes < kLargeThreshold) {
        // 16-byte aligned, as the float images need (malloc gives only 8 on 32-bit Windows).
        return _aligned_malloc(bytes ? bytes : 1, 16);
    }
    return Blocks().Allocate(bytes);
}

void FreeLarge(void* block)
{
    if (block && !Blocks().Free(block))
        _aligned_free(block);
}

void ReleaseKeptLargeBlocks() { Blocks().ReleaseKept(); }

size_t KeptLargeBytes() { return Blocks().KeptBytes(); }
