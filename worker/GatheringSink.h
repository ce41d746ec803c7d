// A sink that gathers the small writes of one message and hands them on in a single write when
// flushed, so that the reader wakes once for the message instead of once for each of its values.
// Large pieces go straight through after the ones gathered before them, and so do stable ones of
// more than a page (still by reference, never copied). The bytes and their order are those written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "worker/ByteStream.h"

namespace worker {

class GatheringSink : public ByteSink {
public:
    // Up to this many bytes are gathered: a pipe's default capacity.
    static constexpr size_t kGatherBytes = 64 * 1024;
    // Stable pieces up to this size are copied with the rest; larger ones keep their own write.
    static constexpr size_t kCopiedStableBytes = 4096;

    explicit GatheringSink(ByteSink& out) : m_Out(out) { m_Pending.reserve(kGatherBytes); }

    bool WriteAll(const void* data, size_t n) override { return Write(data, n, false); }
    bool WriteAllStable(const void* data, size_t n) override { return Write(data, n, true); }

    // Writes what has been gathered; false when that write failed (the bytes are dropped).
    bool Flush()
    {
        if (m_Pending.empty())
            return true;
        const bool ok = m_Out.WriteAll(m_Pending.data(), m_Pending.size());
        m_Pending.clear();
        return ok;
    }

private:
    bool Write(const void* data, size_t n, bool stable)
    {
        const bool own = n > (stable ? kCopiedStableBytes : kGatherBytes);
        if ((own || n > kGatherBytes - m_Pending.size()) && !Flush())
            return false;
        if (own)
            return stable ? m_Out.WriteAllStable(data, n) : m_Out.WriteAll(data, n);
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_Pending.insert(m_Pending.end(), bytes, bytes + n);
        return true;
    }

    ByteSink& m_Out;
    std::vector<uint8_t> m_Pending;
};

} // namespace worker
