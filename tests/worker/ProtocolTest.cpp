/*
 * Checks the protocol's messages in memory, without starting a worker. One direction writes into a
 * MemorySink and compares the bytes with a list spelled out by hand; the other feeds a
 * MemorySource with written or hand-built bytes and checks what DecodeCommand, ReadResponse and
 * ReadImageBlock make of them. The helpers at the top assemble streams that the writers would not
 * produce, such as refused headers or lengths that disagree. Error texts are compared word for
 * word, so rewording a message in the protocol code means changing it here too. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "worker/Protocol.h"

using namespace worker;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the four bytes as they lie in memory, with no length in front. The hand-written lists in
// these tests put the low byte first, so both agree on a little-endian machine.
void Append32(Bytes& b, int32_t v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + 4);
}

// A block is its byte count followed by that many bytes: the value 3 becomes 4, 0, 0, 0, 3, 0, 0,
// 0. Responses are built of such blocks, whereas a command code and the image headers travel bare.
void AppendBlock32(Bytes& b, int32_t v)
{
    Append32(b, 4);
    Append32(b, v);
}

// The start of a CMD_START message up to the first image header: the bare code, then both records
// as zero bytes. The cases that expect success show that decoding accepts zeroed records, so any
// refusal comes from the headers appended afterwards.
Bytes StartPrefix()
{
    Bytes b;
    Append32(b, CMD_START);
    b.resize(b.size() + sizeof(calmora::SmoothingParameters) + sizeof(calmora::PluginSettings), 0);
    return b;
}

// The order of these fields is the wire order. The round-trip test reads the same five values back
// from the written stream as width, height, stride, bytes per sample and channels.
void AppendHeader(Bytes& b, ImageHeader h)
{
    Append32(b, h.width);
    Append32(b, h.height);
    Append32(b, h.stride);
    Append32(b, h.bytesPerSample);
    Append32(b, h.channels);
}

} // namespace

TEST(ProtocolBytes, MessagesTravelAsDocumented)
{
    struct Case {
        const char* name;
        std::function<void(ByteSink&)> write;
        Bytes expected;
    };
    // A response repeats the command it answers: after the RESP_DONE block comes a block with the
    // echo, 4 for CMD_RESET and 2 for the state. The state then adds a block of one byte and a
    // block of four, where 00 00 80 3F is 1.0f. An error carries its text length twice, once as a
    // value and once as the text block's own length, and both remain present as zeros when there
    // is no text.
    const Case cases[] = {
        {"command code", [](ByteSink& s) { WriteCommand(s, CMD_RESET); }, {4, 0, 0, 0}},
        {"RESP_DONE", [](ByteSink& s) { WriteDone(s, CMD_RESET); }, {4, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0}},
        {"RESP_STATE_CHANGED", [](ByteSink& s) { WriteStateChanged(s); }, {4, 0, 0, 0, 3, 0, 0, 0}},
        {"RESP_ERROR", [](ByteSink& s) { WriteError(s, "boom"); }, {4, 0, 0, 0, 2, 0, 0, 0, 4,   0,   0,   0,
                                                                    4, 0, 0, 0, 4, 0, 0, 0, 'b', 'o', 'o', 'm'}},
        {"RESP_ERROR without text", [](ByteSink& s) { WriteError(s, ""); }, {4, 0, 0, 0, 2, 0, 0, 0, 4, 0,
                                                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"state",
         [](ByteSink& s) { WriteState(s, true, 1.0f); },
         {4, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}},
    };
    for (const Case& c : cases) {
        MemorySink sink;
        c.write(sink);
        EXPECT_EQ(sink.m_Bytes, c.expected) << c.name;
    }
}

// A source view whose rows are narrower than its stride travels packed, and nothing beyond its
// last pixel is read: the buffers end exactly there, so a read past it is a heap overflow.
TEST(ProtocolStart, StartPayloadRoundTripsAndStridedViewsTravelPacked)
{
    // The records are compared with memcmp below, padding included. Clearing them before
    // SetDefaults gives padding bytes a known value.
    calmora::SmoothingParameters params;
    calmora::PluginSettings settings;
    std::memset(&params, 0, sizeof(params));
    std::memset(&settings, 0, sizeof(settings));
    calmora::SetDefaults(params);
    calmora::SetDefaults(settings);
    params.fast_approx = 2; // a bool byte that is not 0 or 1 arrives as it is
    settings.threads = 3;

    // A row holds 5 * 3 = 15 bytes but starts every 20, which leaves 5 bytes between rows that
    // must not reach the stream.
    const int width = 5, height = 3, channels = 3, stride = 20, row = width * channels;
    // 2 * 20 + 15 = 55 bytes: the last row has no gap after it. The mask below ends the same way,
    // at 2 * 8 + 5 = 21 bytes.
    std::vector<uint8_t> sourceBytes((height - 1) * stride + row);
    for (size_t i = 0; i < sourceBytes.size(); ++i)
        sourceBytes[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> maskBytes(2 * 8 + width);
    for (size_t i = 0; i < maskBytes.size(); ++i)
        maskBytes[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : 255);
    CImg source, mask;
    source.Wrap(sourceBytes.data(), width, height, 1, channels, stride);
    mask.Wrap(maskBytes.data(), width, height, 1, 1, 8);

    MemorySink sink;
    ASSERT_TRUE(WriteStart(sink, params, settings, source, mask));
    // Code, parameters, settings, source header, 45 source bytes, mask header and 15 mask bytes
    // make 176. The offset 76 below is 4 + 60 + 12, where the source header begins.
    ASSERT_EQ(sink.m_Bytes.size(), 4u + 60 + 12 + 20 + height * row + 20 + height * width);
    int32_t headerFields[5];
    std::memcpy(headerFields, sink.m_Bytes.data() + 76, sizeof(headerFields));
    // The stride that travels is the packed 15, not the 20 of the view in memory.
    EXPECT_EQ(std::vector<int32_t>(headerFields, headerFields + 5), (std::vector<int32_t>{5, 3, 15, 1, 3}));

    MemorySource in(sink.m_Bytes);
    Command command;
    const DecodeResult result = DecodeCommand(in, command);
    ASSERT_EQ(result.status, DecodeStatus::Ok) << result.text;
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(command.code, CMD_START);
    EXPECT_EQ(std::memcmp(&command.params, &params, sizeof(params)), 0);
    EXPECT_EQ(std::memcmp(&command.settings, &settings, sizeof(settings)), 0);
    // An assertion rather than an expectation, because the row offsets below are computed from
    // this packed stride.
    ASSERT_EQ(command.source.header.stride, row);
    for (int y = 0; y < height; ++y) {
        EXPECT_EQ(std::memcmp(command.source.pixels.Data() + y * row, source.Row(y), row), 0) << "row " << y;
        EXPECT_EQ(std::memcmp(command.mask.pixels.Data() + y * width, mask.Row(y), width), 0) << "mask row " << y;
    }
}

TEST(ProtocolStart, HeadersAreCheckedBeforeAnythingIsAllocated)
{
    struct Case {
        const char* name;
        ImageHeader source;
        ImageHeader mask;
        const char* error; // nullptr: accepted
    };
    // The mask cases are measured against this 4 x 5 source.
    const ImageHeader good{4, 5, -1, 1, 3};
    // A header of zeros stands for no mask and is followed by no pixels.
    const ImageHeader noMask{0, 0, 0, 0, 0};
    // The large sizes are chosen by their arithmetic: 2147483647 * 2 * 64 gives the row of
    // 274877906816 bytes, and 50000 * 50000 = 2500000000 exceeds the 2147483647 that a 32-bit
    // block length can hold.
    const Case cases[] = {
        {"stride -1 means a packed row", {2, 2, -1, 2, 3}, noMask, nullptr},
        {"no mask with any source", good, noMask, nullptr},
        {"mask of the source's size", good, {4, 5, -1, 1, 1}, nullptr},
        {"negative width", {-1, 5, -1, 1, 3}, noMask, "CMD_START: source width -1 is negative"},
        {"negative height", {4, -7, -1, 1, 3}, noMask, "CMD_START: source height -7 is negative"},
        {"bytes per sample", {4, 5, -1, 3, 3}, noMask, "CMD_START: source bytes per sample 3 is not 1 or 2"},
        {"no channels", {4, 5, -1, 1, 0}, noMask, "CMD_START: source channels 0 is not between 1 and 64"},
        {"too many channels", {4, 5, -1, 1, 65}, noMask, "CMD_START: source channels 65 is not between 1 and 64"},
        {"stride below a row", {2, 1, 5, 1, 3}, noMask, "CMD_START: source stride 5 is less than a row of 6 bytes"},
        {"odd stride of 16-bit samples",
         {2, 1, 13, 2, 3},
         noMask,
         "CMD_START: source stride 13 is not a multiple of 2 bytes per sample"},
        {"even stride of 16-bit samples", {2, 1, 14, 2, 3}, noMask, nullptr},
        {"negative stride", {2, 1, -2, 1, 3}, noMask, "CMD_START: source stride -2 is less than a row of 6 bytes"},
        {"row overflows", {INT_MAX, 1, -1, 2, 64}, noMask, "CMD_START: source row of 274877906816 bytes is too long"},
        {"beyond a block",
         {50000, 50000, -1, 1, 1},
         noMask,
         "CMD_START: source of 2500000000 bytes is larger than a block can carry"},
        {"16-bit mask", good, {4, 5, -1, 2, 1}, "CMD_START: mask bytes per sample 2 is not 1"},
        {"three-channel mask", good, {4, 5, -1, 1, 3}, "CMD_START: mask channels 3 is not 1"},
        {"mask of another size", good, {4, 4, -1, 1, 1}, "CMD_START: mask 4x4 differs from source 4x5"},
    };
    for (const Case& c : cases) {
        Bytes stream = StartPrefix();
        AppendHeader(stream, c.source);
        // The check replaces a stride of -1 by the packed one, so it works on a copy: the stream
        // keeps the -1 while the pixel count below uses the resolved stride. A refused header gets
        // no pixels, and the decoder has to report Malformed from the header alone.
        ImageHeader resolved = c.source;
        if (CheckImageHeader(resolved, false).empty())
            stream.resize(stream.size() + static_cast<size_t>(resolved.height) * resolved.stride, 0);
        AppendHeader(stream, c.mask);
        // The check sees the mask by itself, so the 4 x 4 mask passes here and gets its 16 bytes.
        // Its difference from the source is found by DecodeCommand.
        resolved = c.mask;
        if (CheckImageHeader(resolved, true).empty())
            stream.resize(stream.size() + static_cast<size_t>(resolved.height) * resolved.stride, 0);

        MemorySource in(stream);
        Command command;
        const DecodeResult result = DecodeCommand(in, command);
        if (c.error) {
            EXPECT_EQ(result.status, DecodeStatus::Malformed) << c.name;
            EXPECT_EQ(result.text, c.error) << c.name;
        } else {
            EXPECT_EQ(result.status, DecodeStatus::Ok) << c.name << ": " << result.text;
            EXPECT_EQ(in.Remaining(), 0u) << c.name;
        }
    }
}

TEST(ProtocolStart, StorageGrowsOnlyWithTheBytesThatArrive)
{
    Bytes stream = StartPrefix();
    // 16384 * 4 * 32767 = 2147418112 bytes, just under the limit of a block, so the header is
    // accepted and reading of the pixels begins.
    AppendHeader(stream, {16384, 32767, -1, 1, 4}); // announces nearly 2 GB
    stream.resize(stream.size() + 10, 7);
    MemorySource in(stream);
    Command command;
    EXPECT_EQ(DecodeCommand(in, command).status, DecodeStatus::StreamFailed);
    // Ten bytes arrived, so storage may have grown to at most 1 MiB. Reserving the announced size
    // up front would fail here.
    EXPECT_LE(command.source.pixels.Capacity(), size_t{1} << 20);
}

TEST(ProtocolResponse, ClientReadsResponsesAndNamesEveryFault)
{
    struct Case {
        const char* name;
        Bytes stream;
        int32_t command;
        const char* error; // nullptr: success
        bool workerError;
    };
    auto done = [](int32_t echo) {
        Bytes b;
        AppendBlock32(b, RESP_DONE);
        AppendBlock32(b, echo);
        return b;
    };
    auto withStateChanges = [&](int count, Bytes tail) {
        Bytes b;
        for (int i = 0; i < count; ++i)
            AppendBlock32(b, RESP_STATE_CHANGED);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // [4][2] [4][L] [block length][text]
    auto error = [](int32_t length, const char* text, int32_t blockLength) {
        // The two lengths are separate arguments and the text is appended whatever they say. This
        // lets a case disagree with itself (4 against 5) or end early (10 announced, 3 sent).
        Bytes b;
        AppendBlock32(b, RESP_ERROR);
        AppendBlock32(b, length);
        Append32(b, blockLength);
        b.insert(b.end(), text, text + std::strlen(text));
        return b;
    };
    Bytes shortError; // [4][2] [4][text]: the text where its length belongs
    AppendBlock32(shortError, RESP_ERROR);
    Append32(shortError, 4);
    // Read as a little-endian length, these four letters are 0x6d6f6f62 = 1836019554, the number
    // in the expected message.
    shortError.insert(shortError.end(), {'b', 'o', 'o', 'm'});
    Bytes errorLengthBlock; // the length in a block that is not 4 bytes
    AppendBlock32(errorLengthBlock, RESP_ERROR);
    Append32(errorLengthBlock, 2);
    errorLengthBlock.insert(errorLengthBlock.end(), {4, 0});
    // A response code in a block of five bytes: it must be refused for its length, though its
    // first four bytes would be a valid RESP_DONE.
    Bytes longCode;
    Append32(longCode, 5);
    Append32(longCode, RESP_DONE);
    longCode.push_back(0);
    Bytes unknownCode;
    AppendBlock32(unknownCode, 0x1f);

    // The two cases around kMaxStateChangesInRow fix the limit from both sides: that many codes
    // before the answer are skipped, one more is an error.
    const Case cases[] = {
        {"done", done(CMD_GET_STATE), CMD_GET_STATE, nullptr, false},
        {"state changes are skipped", withStateChanges(2, done(CMD_RESET)), CMD_RESET, nullptr, false},
        {"as many state changes as a worker may send", withStateChanges(kMaxStateChangesInRow, done(CMD_RESET)),
         CMD_RESET, nullptr, false},
        {"one state change too many", withStateChanges(kMaxStateChangesInRow + 1, done(CMD_RESET)), CMD_RESET,
         "Protocol error: more than 16 RESP_STATE_CHANGED in a row", false},
        {"echo of another command", done(CMD_GET_RESULT), CMD_GET_STATE, "Got unexpected response command 3 to 2",
         false},
        {"unknown response code", unknownCode, CMD_RESET, "Got unexpected response byte 1f", false},
        {"block of the wrong length", longCode, CMD_RESET, "Protocol error: expected 4 bytes, got 5", false},
        {"worker's error", error(4, "boom", 4), CMD_START, "Error from process: boom", true},
        {"worker's error without text", error(0, "", 0), CMD_START, "Error from process: ", true},
        {"error in the short form", shortError, CMD_START, "Protocol error: error message of 1836019554 bytes", false},
        {"error length in a wider block", errorLengthBlock, CMD_START, "Protocol error: expected 4 bytes, got 2",
         false},
        {"text block of another length", error(4, "boom", 5), CMD_START, "Protocol error: expected 4 bytes, got 5",
         false},
        {"error text too long", error(INT32_MAX, "", 0), CMD_START, "Protocol error: error message of 2147483647 bytes",
         false},
        {"negative error length", error(-1, "", 0), CMD_START, "Protocol error: error message of -1 bytes", false},
        {"stream ends", {}, CMD_RESET, "Reading from worker failed: the stream ended", false},
        {"error text cut short", error(10, "boo", 10), CMD_START, "Reading from worker failed: the stream ended",
         false},
    };
    for (const Case& c : cases) {
        MemorySource in(c.stream);
        const ReadOutcome outcome = ReadResponse(in, c.command);
        EXPECT_EQ(outcome.ok, c.error == nullptr) << c.name;
        // Success must leave the text empty. The flag checked next separates an error the worker
        // reported itself from a fault found while reading.
        EXPECT_EQ(outcome.error, c.error ? c.error : "") << c.name;
        EXPECT_EQ(outcome.workerError, c.workerError) << c.name;
    }
}

// The result of a view into a larger image lands in the view's pixels and nowhere else.
TEST(ProtocolResult, ResultBlockFillsOnlyTheViewsPixels)
{
    std::vector<uint8_t> parent(2 * 10, 0xEE); // 5 pixels of 2 channels per row, 2 rows
    CImg whole, view;
    whole.Wrap(parent.data(), 5, 2, 1, 2, 10);
    // Three pixels from column 1 of both rows: bytes 2 to 7 of each ten-byte row, 12 bytes in
    // total.
    view.View(whole, 1, 0, 3, 2);

    Bytes stream;
    Append32(stream, 12);
    for (uint8_t i = 0; i < 12; ++i)
        stream.push_back(i);
    MemorySource in(stream);
    ASSERT_TRUE(ReadImageBlock(in, view).ok);
    const Bytes expected = {0xEE, 0xEE, 0, 1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE, 0xEE, 6, 7, 8, 9, 10, 11, 0xEE, 0xEE};
    EXPECT_EQ(parent, expected);

    Bytes wrongLength;
    // 20 is the size of the whole parent, not of the view. No pixel bytes follow, so the expected
    // message also shows that the length is checked before any pixel is read.
    Append32(wrongLength, 20);
    MemorySource in2(wrongLength);
    EXPECT_EQ(ReadImageBlock(in2, view).error, "Protocol error: expected 12 bytes, got 20");
}
