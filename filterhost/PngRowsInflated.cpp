#include "filterhost/PngRowsInflated.h"

#include <isa-l/igzip_lib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "filterhost/PngRowUnfilter.h"

namespace filterhost {
namespace {

constexpr uint64_t kWindow = 32768;            // the farthest back a deflate stream copies from
constexpr size_t kStep = 512 * 1024;           // bytes inflated between two reports of progress
constexpr uint64_t kThreadFrom = 4u << 20;     // smaller images are inflated first, on this thread
constexpr uint64_t kEnded = uint64_t(1) << 63; // in the progress word: the inflater has ended
constexpr int kRowsPerStopQuestion = 64;

// The inflater's side: the stream into rows, its progress published after every step.
class Inflater {
public:
    Inflater(const std::vector<std::pair<const uint8_t*, size_t>>& pieces, uint8_t* rows, uint64_t bytes)
        : m_Pieces(pieces), m_pRows(rows), m_nBytes(bytes)
    {
    }

    void Run()
    {
        m_bSound = Inflate();
        m_Progress.fetch_or(kEnded, std::memory_order_release);
        m_Progress.notify_all();
    }

    // The bytes inflated so far, with kEnded once the inflater is done.
    uint64_t Progress() const { return m_Progress.load(std::memory_order_acquire); }
    void WaitPast(uint64_t seen) const { m_Progress.wait(seen, std::memory_order_acquire); }
    // Once ended: whether the stream was sound and gave exactly the rows.
    bool Sound() const { return m_bSound; }
    void Abandon() { m_bAbandoned.store(true, std::memory_order_relaxed); }

private:
    bool Inflate()
    {
        const auto state = std::make_unique<inflate_state>();
        isal_inflate_init(state.get());
        state->crc_flag = ISAL_ZLIB; // the zlib header parsed, the Adler-32 checked
        size_t piece = 0;
        state->next_in = const_cast<uint8_t*>(m_Pieces[0].first);
        state->avail_in = static_cast<uint32_t>(m_Pieces[0].second);
        uint64_t done = 0;
        while (!m_bAbandoned.load(std::memory_order_relaxed)) {
            // One byte more than the rows may take: a stream that gives more is refused.
            state->next_out = m_pRows + done;
            state->avail_out = static_cast<uint32_t>(std::min<uint64_t>(kStep, m_nBytes + 1 - done));
            const uint32_t inBefore = state->avail_in;
            if (isal_inflate(state.get()) != ISAL_DECOMP_OK)
                return false;
            const uint64_t now = state->total_out;
            if (now > m_nBytes)
                return false;
            if (now != done) {
                m_Progress.store(now, std::memory_order_release);
                m_Progress.notify_all();
            }
            if (state->block_state == ISAL_BLOCK_FINISH)
                return now == m_nBytes && state->avail_in == 0 && piece + 1 == m_Pieces.size();
            if (state->avail_in == 0) {
                if (++piece == m_Pieces.size())
                    return false; // the stream goes on past the data
                state->next_in = const_cast<uint8_t*>(m_Pieces[piece].first);
                state->avail_in = static_cast<uint32_t>(m_Pieces[piece].second);
            } else if (now == done && state->avail_in == inBefore) {
                return false; // no step forward
            }
            done = now;
        }
        return false;
    }

    const std::vector<std::pair<const uint8_t*, size_t>>& m_Pieces;
    uint8_t* m_pRows;
    uint64_t m_nBytes;
    std::atomic<uint64_t> m_Progress{0};
    std::atomic<bool> m_bAbandoned{false};
    bool m_bSound = false; // written before kEnded is published, read after it is seen
};

// The pages of [p, p + bytes) made present ahead of the inflater, on a thread of their own, so the
// inflater does not stop at each fresh page. Only a hint: where the system cannot, the pages come
// as they are first written.
void Populate(uint8_t* p, uint64_t bytes)
{
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(p) + page - 1) / page * page, end = uintptr_t(p + bytes) / page * page;
    constexpr uintptr_t kPiece = 2u << 20;
    for (uintptr_t at = first; at < end; at += kPiece)
        if (madvise(reinterpret_cast<void*>(at), std::min(kPiece, end - at), MADV_POPULATE_WRITE) != 0)
            return;
}

} // namespace

bool InflateAndUnfilterPngRows(const std::vector<std::pair<const uint8_t*, size_t>>& pieces, uint8_t* rows,
                               size_t rowBytes, int height, int bytesPerPixel, bool swapBytes, bool (*stop)())
{
    if (pieces.empty() || height <= 0)
        return false;
    const uint64_t rowStride = uint64_t(rowBytes) + 1, bytes = rowStride * uint64_t(height);
    Inflater inflater(pieces, rows, bytes);
    std::jthread thread, pages;
    if (bytes >= kThreadFrom) {
        pages = std::jthread([rows, bytes] { Populate(rows, bytes); });
        thread = std::jthread([&inflater] { inflater.Run(); });
    } else
        inflater.Run();
    PngRowUnfilter unfilter(rowBytes, bytesPerPixel, swapBytes);
    bool sound = true;
    for (int y = 0; y < height && sound; ++y) {
        // Row y and the window after it inflated, or the inflater ended.
        const uint64_t needed = rowStride * uint64_t(y + 1) + kWindow;
        uint64_t progress = inflater.Progress();
        while (!(progress & kEnded) && progress < needed) {
            inflater.WaitPast(progress);
            progress = inflater.Progress();
        }
        if (progress & kEnded)
            sound = inflater.Sound();
        if (stop && y % kRowsPerStopQuestion == 0 && stop())
            sound = false;
        if (sound)
            sound = unfilter.Unfilter(rows, y);
    }
    if (!sound)
        inflater.Abandon();
    if (thread.joinable())
        thread.join();
    if (pages.joinable())
        pages.join();
    return sound && inflater.Sound();
}

} // namespace filterhost
