#include "filterhost/PngImageData.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "common/ProcessorCount.h"
#include "filterhost/PngRowFilter.h"

namespace filterhost {
namespace {

constexpr size_t kWindow = 32768;
// Levels 1 … 3 are ISA-L's: on photographs several times faster than zlib's and smaller than
// zlib's level 3. 0 (stored blocks) and 4 … 9 are zlib's.
constexpr int kIsalLevels = 3;
// Bands of about this many bytes of filtered rows at least: each costs a flush marker, a fresh
// start of the compressor's statistics and the filtering of the dictionary's rows.
constexpr size_t kMinBandBytes = 256 * 1024;
// Bands per thread: the later ones even out the threads' ends.
constexpr int kBandsPerThread = 4;

// Writes row y in file order (16-bit samples big-endian) into out.
void FileOrderRow(const PngRows& rows, int y, uint8_t* out)
{
    const uint8_t* in = rows.pixels + rows.stride * static_cast<size_t>(y);
    if (!rows.swapBytes) {
        std::memcpy(out, in, rows.rowBytes);
        return;
    }
    for (size_t i = 0; i + 1 < rows.rowBytes; i += 2) {
        out[i] = in[i + 1];
        out[i + 1] = in[i];
    }
}

// Rows [first, end) filtered one after the other.
std::vector<uint8_t> FilteredRows(const PngRows& rows, int first, int end)
{
    const size_t n = rows.rowBytes;
    std::vector<uint8_t> out((n + 1) * static_cast<size_t>(end - first));
    PngRowFilter filter(n, rows.bytesPerPixel);
    if (first > 0) {
        FileOrderRow(rows, first - 1, filter.Row());
        filter.TakeAsAbove();
    }
    for (int y = first; y < end; ++y) {
        FileOrderRow(rows, y, filter.Row());
        filter.Filter(out.data() + (n + 1) * static_cast<size_t>(y - first));
    }
    return out;
}

struct Band {
    int first = 0, end = 0;
    std::vector<uint8_t> deflated;
    uLong adler = 1;
    size_t bytes = 0; // filtered bytes
};

// Where a compressor writes: uncleared, so that only the bytes written take memory; what was
// written is then kept in a vector of its exact size.
class OutputRoom {
public:
    explicit OutputRoom(size_t bytes) : m_Bytes(std::make_unique_for_overwrite<uint8_t[]>(bytes)), m_nSize(bytes) {}
    uint8_t* Data() const { return m_Bytes.get(); }
    size_t Size() const { return m_nSize; }
    // Twice the room, the first `written` bytes kept.
    void Grow(size_t written)
    {
        auto bigger = std::make_unique_for_overwrite<uint8_t[]>(2 * m_nSize);
        std::memcpy(bigger.get(), m_Bytes.get(), written);
        m_Bytes = std::move(bigger);
        m_nSize *= 2;
    }
    std::vector<uint8_t> Written(size_t written) const { return {m_Bytes.get(), m_Bytes.get() + written}; }

private:
    std::unique_ptr<uint8_t[]> m_Bytes;
    size_t m_nSize;
};

// The filtered bytes [in, in + size) of a band, raw-deflated by zlib behind the dictionary's
// bytes just before them, ending on a flush to a byte boundary unless last.
std::vector<uint8_t> DeflateWithZlib(const uint8_t* in, size_t size, size_t dictionary, int level, bool last)
{
    z_stream z{};
    // libpng's own choices for filtered rows: the filtered strategy, a 32 KiB window.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
        throw std::runtime_error("zlib: cannot start deflate");
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    if (dictionary > 0 && deflateSetDictionary(&z, in - dictionary, static_cast<uInt>(dictionary)) != Z_OK)
        throw std::runtime_error("zlib: cannot set the dictionary");
    OutputRoom out(deflateBound(&z, static_cast<uLong>(size)) + 64);
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = static_cast<uInt>(size);
    size_t written = 0;
    for (;;) {
        z.next_out = out.Data() + written;
        z.avail_out = static_cast<uInt>(out.Size() - written);
        const int result = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
        written = out.Size() - z.avail_out;
        if (result == Z_STREAM_ERROR)
            throw std::runtime_error("zlib: deflate failed");
        if (last ? result == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0))
            break;
        out.Grow(written);
    }
    return out.Written(written);
}

// The same through ISA-L's deflate at its level 1 … 3.
std::vector<uint8_t> DeflateWithIsal(const uint8_t* in, size_t size, size_t dictionary, int level, bool last)
{
    const auto z = std::make_unique<isal_zstream>();
    isal_deflate_init(z.get());
    std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL3_DEFAULT);
    z->level = static_cast<uint32_t>(level);
    z->level_buf = levelBuffer.data();
    z->level_buf_size = static_cast<uint32_t>(levelBuffer.size());
    z->gzip_flag = IGZIP_DEFLATE;
    if (dictionary > 0 && isal_deflate_set_dict(z.get(), const_cast<uint8_t*>(in - dictionary),
                                                static_cast<uint32_t>(dictionary)) != COMP_OK)
        throw std::runtime_error("ISA-L: cannot set the dictionary");
    z->next_in = const_cast<uint8_t*>(in);
    z->avail_in = static_cast<uint32_t>(size);
    z->flush = last ? NO_FLUSH : FULL_FLUSH;
    z->end_of_stream = last ? 1 : 0;
    // Room for stored blocks where nothing compresses; more is given if it runs out.
    OutputRoom out(size + size / 16 + 1024);
    size_t written = 0;
    for (;;) {
        z->next_out = out.Data() + written;
        z->avail_out = static_cast<uint32_t>(out.Size() - written);
        if (isal_deflate(z.get()) != COMP_OK)
            throw std::runtime_error("ISA-L: deflate failed");
        written = out.Size() - z->avail_out;
        // Done: every input byte taken, and the flush written (there was room left) or the stream
        // ended.
        if (z->avail_in == 0 && (last ? z->internal_state.state == ZSTATE_END : z->avail_out > 0))
            break;
        out.Grow(written);
    }
    return out.Written(written);
}

// Deflates band b of bands: raw deflate behind the previous band's last 32 KiB, ending on a flush
// unless it is the last.
void DeflateBand(const PngRows& rows, int level, std::vector<Band>& bands, size_t b)
{
    Band& band = bands[b];
    const size_t rowBytes = rows.rowBytes + 1;
    const int dictionaryRows = band.first == 0
                                   ? 0
                                   : std::min(band.first, static_cast<int>((kWindow + rowBytes - 1) / rowBytes));
    std::vector<uint8_t> data = FilteredRows(rows, band.first - dictionaryRows, band.end);
    const size_t dictionary = std::min(kWindow, rowBytes * static_cast<size_t>(dictionaryRows));
    const size_t start = rowBytes * static_cast<size_t>(dictionaryRows);
    band.bytes = data.size() - start;
    band.adler = libdeflate_adler32(1, data.data() + start, band.bytes); // zlib's value, sooner
    const bool last = b + 1 == bands.size();
    band.deflated = level >= 1 && level <= kIsalLevels
                        ? DeflateWithIsal(data.data() + start, band.bytes, dictionary, level, last)
                        : DeflateWithZlib(data.data() + start, band.bytes, dictionary, level, last);
}

} // namespace

bool DeflatePngRowsInOrder(const PngRows& rows, int level, int threads, bool (*stop)(),
                           const std::function<void(std::vector<uint8_t>&&)>& take)
{
    const size_t rowBytes = rows.rowBytes + 1;
    if (threads <= 0)
        threads = ProcessorCount();
    const size_t total = rowBytes * static_cast<size_t>(std::max(rows.height, 0));
    const size_t target = std::max(kMinBandBytes, total / static_cast<size_t>(threads * kBandsPerThread));
    const int bandRows = static_cast<int>(std::clamp<size_t>(target / rowBytes, 1, static_cast<size_t>(rows.height)));
    std::vector<Band> bands;
    for (int y = 0; y < rows.height; y += bandRows)
        bands.push_back({y, std::min(rows.height, y + bandRows), {}, 1, 0});

    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    std::vector<std::atomic<bool>> done(bands.size());
    std::atomic<uint32_t> events{0}; // changes at every band done and at a stop, for the waiting taker
    auto tell = [&events] {
        events.fetch_add(1, std::memory_order_release);
        events.notify_all();
    };
    std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
    size_t taken = 0; // bands handed to take
    auto work = [&](int t) {
        try {
            for (size_t b = next++; b < bands.size() && !stopped; b = next++) {
                if (stop && stop()) {
                    stopped = true;
                    break;
                }
                DeflateBand(rows, level, bands, b);
                done[b].store(true, std::memory_order_release);
                tell();
            }
        } catch (...) {
            failures[static_cast<size_t>(t)] = std::current_exception();
            stopped = true;
        }
        tell();
    };
    {
        const int workers = std::min(threads, static_cast<int>(bands.size()));
        std::vector<std::jthread> team;
        // Whatever ends the taking (a failure to write too) stops the team before it is joined.
        struct StopTeam {
            std::atomic<bool>& stopped;
            ~StopTeam() { stopped = true; }
        } stopTeam{stopped};
        for (int t = 0; t < workers; ++t)
            team.emplace_back(work, t);

        // The zlib header before the first band, the Adler-32 of the whole after the last: a 32 KiB
        // window, the level's class, no dictionary.
        const int levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
        const unsigned header = 0x7800u | static_cast<unsigned>(levelClass << 6);
        const uint8_t head[2] = {0x78, static_cast<uint8_t>((header + (31 - header % 31) % 31) & 0xFF)};
        uLong adler = 1;
        for (; taken < bands.size(); ++taken) {
            const size_t b = taken;
            for (uint32_t seen = events.load(std::memory_order_acquire);
                 !done[b].load(std::memory_order_acquire) && !stopped; seen = events.load(std::memory_order_acquire))
                events.wait(seen, std::memory_order_acquire);
            if (!done[b].load(std::memory_order_acquire))
                break;
            Band& band = bands[b];
            adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.bytes));
            std::vector<uint8_t> piece = std::move(band.deflated);
            if (b == 0)
                piece.insert(piece.begin(), head, head + 2);
            if (b + 1 == bands.size()) {
                const uint8_t check[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                                          static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
                piece.insert(piece.end(), check, check + 4);
            }
            take(std::move(piece));
        }
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return taken == bands.size();
}

std::vector<std::vector<uint8_t>> DeflatePngRows(const PngRows& rows, int level, int threads, bool (*stop)())
{
    std::vector<std::vector<uint8_t>> pieces;
    if (!DeflatePngRowsInOrder(rows, level, threads, stop,
                               [&pieces](std::vector<uint8_t>&& piece) { pieces.push_back(std::move(piece)); }))
        return {};
    return pieces;
}

} // namespace filterhost
