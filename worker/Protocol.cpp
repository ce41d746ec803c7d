/*
 * Encodes and decodes the messages between client and worker over the abstract ByteSink and
 * ByteSource, so the same code serves pipes and memory buffers. The client sends with WriteCommand
 * or WriteStart, and the worker decodes with ReadCommandCode and ReadStartPayload, which checks
 * each image header before taking that image's pixels. Answers go back as length-prefixed blocks
 * built on WriteBlock; the client first calls ReadResponse to consume the status and echo, then
 * ReadBlock or ReadImageBlock for the results that follow. No state is kept between calls, so both
 * ends stay aligned only by reading and writing the same fields in the same order.
 */
#include "worker/Protocol.h"

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

#include "common/Diagnostics.h"
#include "common/Helpers.h"

namespace worker {

namespace {

// Storage for received pixels starts at this and at most doubles with every chunk that arrives.
constexpr size_t kFirstPixelChunk = 1 << 20;
// Rows of a view with a wider stride are gathered into chunks of about this size for writing.
constexpr size_t kPackChunk = 1 << 20;

// The length of a row without the view's padding. The cast comes first so that the product is
// formed in 64 bits; three ints multiplied as ints could overflow.
int64_t WireRowBytes(const CImg& image)
{
    return static_cast<int64_t>(image.m_iWidth) * image.m_iBytesPerSample * image.m_iChannels;
}

// Leaves workerError and endWorker false; a caller that needs either sets it on the returned
// outcome.
ReadOutcome Fail(std::string text) { return ReadOutcome{false, std::move(text)}; }

// Call this directly after the failed read, because FailureText describes the last ReadExact.
ReadOutcome ReadFailure(const ByteSource& in) { return Fail("Reading from worker failed: " + in.FailureText()); }

DecodeResult Malformed(std::string text) { return DecodeResult{DecodeStatus::Malformed, std::move(text)}; }

DecodeResult StreamFailed() { return DecodeResult{DecodeStatus::StreamFailed, {}}; }

bool ReadHeader(ByteSource& in, ImageHeader& header)
{
    // Read into a local array first, so the header keeps its old values when the stream fails part
    // way. The assignments below follow the wire order.
    int32_t fields[5];
    if (!in.ReadExact(fields, sizeof(fields)))
        return false;
    header.width = fields[0];
    header.height = fields[1];
    header.stride = fields[2];
    header.bytesPerSample = fields[3];
    header.channels = fields[4];
    return true;
}

// Reads ByteCount() bytes, reserving storage just ahead of each read. A 5 MiB image is reserved
// and read up to 1, 2, 4 and then 5 MiB. An image of zero bytes reserves nothing and succeeds. The
// header must have passed CheckImageHeader, since its height and stride set the total.
DecodeResult ReadPixels(ByteSource& in, ReceivedImage& image)
{
    const size_t total = image.ByteCount();
    size_t have = 0;
    while (have < total) {
        const size_t target = std::min(total, std::max(kFirstPixelChunk, 2 * have));
        image.pixels.Reserve(target);
        // Data() is fetched anew each round because Reserve may have moved the storage.
        if (!in.ReadExact(image.pixels.Data() + have, target - have))
            return StreamFailed();
        have = target;
    }
    return {};
}

bool WritePixels(ByteSink& out, const CImg& image)
{
    const size_t row = static_cast<size_t>(WireRowBytes(image));
    const size_t rows = static_cast<size_t>(image.m_iHeight);
    if (row == 0 || rows == 0)
        return true;
    // The caller's pixels stay as they are until the worker has answered the command.
    if (static_cast<size_t>(image.m_iStride) == row)
        return out.WriteAllStable(image.m_pData, row * rows);
    // At least one row per chunk, even when a row exceeds kPackChunk. With rows of 3000 bytes a
    // chunk takes 349 of them (1,047,000 bytes), so 1000 rows go out as 349, 349 and 302.
    const size_t rowsPerChunk = std::max<size_t>(1, kPackChunk / row);
    std::vector<uint8_t> chunk(std::min(rows, rowsPerChunk) * row);
    for (size_t y = 0; y < rows;) {
        const size_t n = std::min(rows - y, rowsPerChunk);
        for (size_t i = 0; i < n; ++i)
            std::copy_n(image.Row(static_cast<int>(y + i)), row, chunk.data() + i * row);
        // Not WriteAllStable: the chunk buffer is refilled in the next round and freed on return,
        // so its bytes must not be taken by reference.
        if (!out.WriteAll(chunk.data(), n * row))
            return false;
        y += n;
    }
    return true;
}

bool WriteInt32Block(ByteSink& out, int32_t value) { return WriteBlock(out, &value, sizeof(value)); }

} // namespace

// ---- Commands (client side) ----

ImageHeader WireHeader(const CImg& image)
{
    ImageHeader header;
    header.width = image.m_iWidth;
    header.height = image.m_iHeight;
    // The packed row length is sent in place of the view's own stride, matching what WritePixels
    // puts on the wire.
    header.stride = static_cast<int32_t>(WireRowBytes(image));
    header.bytesPerSample = image.m_iBytesPerSample;
    header.channels = image.m_iChannels;
    return header;
}

int64_t WireByteCount(const CImg& image)
{
    const int64_t row = WireRowBytes(image);
    // Beyond a block's reach either way; kept from overflowing.
    if (row > INT32_MAX)
        return INT64_MAX;
    // Both factors now fit in 31 bits, so the product stays below 2^62.
    return row * image.m_iHeight;
}

bool WriteCommand(ByteSink& out, int32_t code) { return out.WriteAll(&code, sizeof(code)); }

// The fixed part is 4 + 60 + 12 + 20 = 96 bytes. A false return can leave a partly sent command in
// the stream, so nothing further can be framed correctly after it.
bool WriteStart(ByteSink& out, const calmora::SmoothingParameters& params, const calmora::PluginSettings& settings,
                const CImg& source, const CImg& mask)
{
    // Code, parameter area and the source header in one write; then the rows, then the mask.
    uint8_t head[4 + sizeof(params) + sizeof(settings) + kImageHeaderBytes];
    const int32_t code = CMD_START;
    const ImageHeader sourceHeader = WireHeader(source);
    uint8_t* at = head;
    at = std::copy_n(reinterpret_cast<const uint8_t*>(&code), 4, at);
    at = std::copy_n(reinterpret_cast<const uint8_t*>(&params), sizeof(params), at);
    at = std::copy_n(reinterpret_cast<const uint8_t*>(&settings), sizeof(settings), at);
    std::copy_n(reinterpret_cast<const uint8_t*>(&sourceHeader), kImageHeaderBytes, at);
    if (!out.WriteAll(head, sizeof(head)) || !WritePixels(out, source))
        return false;
    // A mask view whose fields are zero yields five zeros and no pixel bytes, which the worker
    // takes as no mask.
    const ImageHeader maskHeader = WireHeader(mask);
    return out.WriteAll(&maskHeader, kImageHeaderBytes) && WritePixels(out, mask);
}

// ---- Commands (worker side) ----

bool ReadCommandCode(ByteSource& in, int32_t& code) { return in.ReadExact(&code, sizeof(code)); }

std::string CheckImageHeader(ImageHeader& h, bool isMask)
{
    const char* role = isMask ? "mask" : "source";
    // Applies to the mask alone: an all-zero source header is refused below for its bytes per
    // sample.
    if (isMask && h.width == 0 && h.height == 0 && h.stride == 0 && h.bytesPerSample == 0 && h.channels == 0)
        return {}; // no mask
    if (h.width < 0)
        return StringPrintf("CMD_START: %s width %i is negative", role, h.width);
    if (h.height < 0)
        return StringPrintf("CMD_START: %s height %i is negative", role, h.height);
    if (isMask) {
        if (h.bytesPerSample != 1)
            return StringPrintf("CMD_START: mask bytes per sample %i is not 1", h.bytesPerSample);
        if (h.channels != 1)
            return StringPrintf("CMD_START: mask channels %i is not 1", h.channels);
    } else {
        if (h.bytesPerSample != 1 && h.bytesPerSample != 2)
            return StringPrintf("CMD_START: source bytes per sample %i is not 1 or 2", h.bytesPerSample);
        if (h.channels < 1 || h.channels > kMaxChannels)
            return StringPrintf("CMD_START: source channels %i is not between 1 and %i", h.channels, kMaxChannels);
    }
    const int64_t row = static_cast<int64_t>(h.width) * h.bytesPerSample * h.channels;
    if (row > INT32_MAX)
        return StringPrintf("CMD_START: %s row of %lld bytes is too long", role, static_cast<long long>(row));
    // Resolved only after the row length was checked, so the cast loses nothing. Other negative
    // strides fail the next test, because a row is at least 0 bytes.
    if (h.stride == -1)
        h.stride = static_cast<int32_t>(row);
    else if (h.stride < row)
        return StringPrintf("CMD_START: %s stride %i is less than a row of %lld bytes", role, h.stride,
                            static_cast<long long>(row));
    // Samples are read in place, so every row must start on a sample.
    if (h.stride % h.bytesPerSample != 0)
        return StringPrintf("CMD_START: %s stride %i is not a multiple of %i bytes per sample", role, h.stride,
                            h.bytesPerSample);
    // The result travels back as one block with a 32-bit length.
    const int64_t bytes = static_cast<int64_t>(h.height) * h.stride;
    // Counts stride padding too: 50,000 rows with a stride of 50,000 make 2,500,000,000 bytes and
    // are refused, even if the rows themselves are shorter.
    if (bytes > INT32_MAX)
        return StringPrintf("CMD_START: %s of %lld bytes is larger than a block can carry", role,
                            static_cast<long long>(bytes));
    return {};
}

// Fills its outputs in wire order, so a failure leaves the earlier ones already overwritten. The
// mask header can be checked only after the source pixels, because it follows them in the stream.
DecodeResult ReadStartPayload(ByteSource& in, calmora::SmoothingParameters& params, calmora::PluginSettings& settings,
                              ReceivedImage& source, ReceivedImage& mask)
{
    // The records hold their two bools as bytes, so any byte value read here is a valid value.
    if (!in.ReadExact(&params, sizeof(params)) || !in.ReadExact(&settings, sizeof(settings)))
        return StreamFailed();

    if (!ReadHeader(in, source.header))
        return StreamFailed();
    std::string problem = CheckImageHeader(source.header, false);
    if (!problem.empty())
        return Malformed(std::move(problem));
    DecodeResult pixels = ReadPixels(in, source);
    if (pixels.status != DecodeStatus::Ok)
        return pixels;

    if (!ReadHeader(in, mask.header))
        return StreamFailed();
    problem = CheckImageHeader(mask.header, true);
    if (!problem.empty())
        return Malformed(std::move(problem));
    // Compared before the mask's pixels are read, so a mismatch costs no storage for them.
    if (!mask.Empty() && (mask.header.width != source.header.width || mask.header.height != source.header.height))
        return Malformed(StringPrintf("CMD_START: mask %ix%i differs from source %ix%i", mask.header.width,
                                      mask.header.height, source.header.width, source.header.height));
    // Also called for an empty mask: a header with width 0 but a positive height and stride still
    // announces bytes, which must be consumed.
    return ReadPixels(in, mask);
}

DecodeResult DecodeCommand(ByteSource& in, Command& command)
{
    if (!ReadCommandCode(in, command.code))
        return StreamFailed();
    // Other codes carry no payload, so known and unknown ones alike return Ok and are left to the
    // caller.
    if (command.code != CMD_START)
        return {};
    return ReadStartPayload(in, command.params, command.settings, command.source, command.mask);
}

// ---- Responses (worker side) ----

bool WriteBlock(ByteSink& out, const void* data, int32_t n)
{
    // With n == 0 only the length goes out and data is not touched, so it may be null. n must not
    // be negative, as the cast would turn it into a huge size.
    return out.WriteAll(&n, sizeof(n)) && (n == 0 || out.WriteAll(data, static_cast<size_t>(n)));
}

bool WriteStableBlock(ByteSink& out, const void* data, int32_t n)
{
    // The length uses plain WriteAll because n is a local that is gone once this returns; only
    // data outlives the call.
    return out.WriteAll(&n, sizeof(n)) && (n == 0 || out.WriteAllStable(data, static_cast<size_t>(n)));
}

bool WriteDone(ByteSink& out, int32_t echo) { return WriteInt32Block(out, RESP_DONE) && WriteInt32Block(out, echo); }

bool WriteError(ByteSink& out, const std::string& text)
{
    // Cut to the limit that ReadResponse enforces, so a long text arrives shortened instead of
    // being refused.
    const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), kMaxErrorTextBytes));
    // The length travels twice, as a value and as the prefix of the text block. For "abc" the
    // int32 values are 4, 2, 4, 3, 3, followed by the three characters: 23 bytes.
    return WriteInt32Block(out, RESP_ERROR) && WriteInt32Block(out, length) && WriteBlock(out, text.data(), length);
}

bool WriteStateChanged(ByteSink& out) { return WriteInt32Block(out, RESP_STATE_CHANGED); }

bool WriteState(ByteSink& out, bool finished, float progress)
{
    const uint8_t flag = finished ? 1 : 0;
    return WriteDone(out, CMD_GET_STATE) && WriteBlock(out, &flag, 1) && WriteBlock(out, &progress, sizeof(progress));
}

// ---- Responses (client side) ----

ReadOutcome ReadBlock(ByteSource& in, void* data, int32_t n)
{
    int32_t length;
    if (!in.ReadExact(&length, sizeof(length)))
        return ReadFailure(in);
    // On a mismatch the prefix has been consumed but the payload has not, so the next read would
    // start inside this block.
    if (length != n)
        return Fail(StringPrintf("Protocol error: expected %i bytes, got %i", n, length));
    if (n > 0 && !in.ReadExact(data, static_cast<size_t>(n)))
        return ReadFailure(in);
    return {};
}

// On success the stream stands at the command's first result block, if it has one, and the caller
// must read those blocks before the next response.
ReadOutcome ReadResponse(ByteSource& in, int32_t command)
{
    int32_t code;
    for (int skipped = 0;; ++skipped) {
        ReadOutcome outcome = ReadBlock(in, &code, sizeof(code));
        if (!outcome.ok)
            return outcome;
        if (code != RESP_STATE_CHANGED)
            break;
        Log("Got RESP_STATE_CHANGED\n");
        // Sixteen are skipped; the seventeenth arrives with skipped at 16 and fails.
        if (skipped == kMaxStateChangesInRow) {
            ReadOutcome flood = Fail(
                StringPrintf("Protocol error: more than %i RESP_STATE_CHANGED in a row", kMaxStateChangesInRow));
            flood.endWorker = true;
            return flood;
        }
    }

    if (code == RESP_DONE) {
        int32_t echo;
        ReadOutcome outcome = ReadBlock(in, &echo, sizeof(echo));
        if (!outcome.ok)
            return outcome;
        if (echo != command) {
            Log("Got unexpected response command %i to %i\n", echo, command);
            // Any result blocks belonging to the other command remain unread in the stream.
            return Fail(StringPrintf("Got unexpected response command %i to %i", echo, command));
        }
        return {};
    }

    if (code == RESP_ERROR) {
        // A block holding the length L, then a block of L bytes.
        int32_t length;
        ReadOutcome outcome = ReadBlock(in, &length, sizeof(length));
        if (!outcome.ok)
            return outcome;
        // Checked before the resize, where a negative length would become an enormous size.
        if (length < 0 || length > kMaxErrorTextBytes)
            return Fail(StringPrintf("Protocol error: error message of %i bytes", length));
        std::string text;
        try {
            text.resize(static_cast<size_t>(length));
        } catch (const std::bad_alloc&) {
            return Fail("Allocating memory for worker error message failed");
        }
        // The block's own prefix must repeat the length just read, otherwise this fails as a
        // protocol error.
        outcome = ReadBlock(in, text.data(), length);
        if (!outcome.ok)
            return outcome;
        Log("RESP_ERROR: %s\n", text.c_str());
        outcome = Fail(StringPrintf("Error from process: %s", text.c_str()));
        // Set only once the whole text has been read; a broken error response is reported as a
        // plain failure.
        outcome.workerError = true;
        outcome.endWorker = true;
        return outcome;
    }

    return Fail(StringPrintf("Got unexpected response byte %x", static_cast<unsigned>(code)));
}

ReadOutcome ReadImageBlock(ByteSource& in, const CImg& image)
{
    const int64_t expected = WireByteCount(image);
    // Refused before anything is read. It also makes the cast to int32_t in the mismatch message
    // lossless.
    if (expected > INT32_MAX)
        return Fail(StringPrintf("Protocol error: an image of %lld bytes does not fit a block",
                                 static_cast<long long>(expected)));
    int32_t length;
    if (!in.ReadExact(&length, sizeof(length)))
        return ReadFailure(in);
    if (length != expected)
        return Fail(StringPrintf("Protocol error: expected %i bytes, got %i", static_cast<int32_t>(expected), length));
    const size_t row = static_cast<size_t>(WireRowBytes(image));
    if (expected == 0)
        return {};
    if (static_cast<size_t>(image.m_iStride) == row)
        return in.ReadExact(image.m_pData, static_cast<size_t>(expected)) ? ReadOutcome{} : ReadFailure(in);
    // Rows go one by one into a view with a wider stride, leaving the bytes between its rows
    // untouched. A failure part way leaves the earlier rows already replaced.
    for (int y = 0; y < image.m_iHeight; ++y) {
        if (!in.ReadExact(image.Row(y), row))
            return ReadFailure(in);
    }
    return {};
}

} // namespace worker
