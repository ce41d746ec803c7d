#include "common/LargeBlockCache.h"

namespace {

// What freed blocks may hold at most, oldest given back first: about one run's working images.
constexpr size_t kKeptBytesLimit = size_t{512} << 20;
constexpr size_t kKeptBlocksLimit = 8;

} // namespace

void* LargeBlockCache::TakeKept(size_t bytes)
{
    std::vector<Block> release;
    {
        std::lock_guard lock(m_Mutex);
        size_t best = m_Kept.size();
        for (size_t i = 0; i < m_Kept.size(); ++i) {
            const size_t have = m_Kept[i].bytes;
            if (have >= bytes && have - bytes <= bytes / 2 && (best == m_Kept.size() || have < m_Kept[best].bytes))
                best = i;
        }
        if (best < m_Kept.size()) {
            const Block block = m_Kept[best];
            m_Kept.erase(m_Kept.begin() + static_cast<ptrdiff_t>(best));
            m_iKeptBytes -= block.bytes;
            m_Live[block.address] = block.bytes;
            return block.address;
        }
        release.swap(m_Kept);
        m_iKeptBytes = 0;
    }
    for (const Block& b : release)
        m_pRelease(b.address);
    return nullptr;
}

void LargeBlockCache::Track(void* address, size_t bytes)
{
    std::lock_guard lock(m_Mutex);
    m_Live[address] = bytes;
}

bool LargeBlockCache::Free(void* address)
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
        m_pRelease(b.address);
    return true;
}

void LargeBlockCache::ReleaseKept()
{
    std::vector<Block> release;
    {
        std::lock_guard lock(m_Mutex);
        release.swap(m_Kept);
        m_iKeptBytes = 0;
    }
    for (const Block& b : release)
        m_pRelease(b.address);
}

size_t LargeBlockCache::KeptBytes()
{
    std::lock_guard lock(m_Mutex);
    return m_iKeptBytes;
}
