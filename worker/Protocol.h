// The bytes between Calmora's client and Calmora-helper, encoded and decoded here for both ends.
//
// Everything is little-endian; integers are int32, reals 32-bit floats, a bool one byte.
//
// Command stream (client → worker): raw values, no length prefixes.
//   command      int32 code
//   CMD_START    SmoothingParameters (60 bytes), PluginSettings (12 bytes), source image, mask image
//   image        int32 width, height, stride (−1 = width × bytes per sample × channels),
//                bytes per sample, channels; then height × stride bytes of rows.
//                No mask: five zeros and no bytes.
//
// Response stream (worker → client): every value is a block, int32 n then n bytes.
//   RESP_DONE           [1] [echo of the command] then the command's result blocks
//   RESP_ERROR          [2] [text length L] [L bytes of text, no terminator]
//   RESP_STATE_CHANGED  [3]  (sent on its own when a run ends; never inside another response)
// So an int32 block travels as 04 00 00 00 and the value.
//   CMD_GET_STATE result: [1 byte finished] [4 bytes float progress]
//   CMD_GET_RESULT result: [height × stride bytes of the source as sent]
#pragma once

#include <cstdint>
#include <string>

#include "calmora/SmoothingParameters.h"
#include "common/CImg.h"
#include "worker/ByteStream.h"
#include "worker/PixelBuffer.h"

namespace worker {

constexpr int32_t CMD_START = 1;
constexpr int32_t CMD_GET_STATE = 2;
constexpr int32_t CMD_GET_RESULT = 3;
constexpr int32_t CMD_RESET = 4;
constexpr int32_t CMD_SHUTDOWN = 5;

constexpr int32_t RESP_DONE = 1;
constexpr int32_t RESP_ERROR = 2;
constexpr int32_t RESP_STATE_CHANGED = 3;

constexpr int32_t kMaxChannels = 64;
// Longer error texts are refused before anything is allocated for them.
constexpr int32_t kMaxErrorTextBytes = 64 * 1024;
// A worker sends RESP_STATE_CHANGED once per run and one run ends between two responses; a longer
// row before a response is a worker gone wrong.
constexpr int kMaxStateChangesInRow = 16;

struct ImageHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t bytesPerSample = 0;
    int32_t channels = 0;
};
constexpr size_t kImageHeaderBytes = 20;

// An image as the worker received it: the header with the stride resolved, and its rows.
struct ReceivedImage {
    ImageHeader header;
    PixelBuffer pixels;
    size_t ByteCount() const { return static_cast<size_t>(header.height) * static_cast<size_t>(header.stride); }
    bool Empty() const { return header.width == 0 || header.height == 0; }
};

// ---- Commands (client side) ----

// The header an image travels with: rows are sent packed whenever the view's stride is not exactly
// a row, so nothing beyond the view's pixels is ever read (or written when the result returns).
ImageHeader WireHeader(const CImg& image);
// height × stride of the wire header.
int64_t WireByteCount(const CImg& image);

bool WriteCommand(ByteSink& out, int32_t code);
bool WriteStart(ByteSink& out, const calmora::SmoothingParameters& params, const calmora::PluginSettings& settings,
                const CImg& source, const CImg& mask);

// ---- Commands (worker side) ----

enum class DecodeStatus {
    Ok,
    StreamFailed, // the source ended or failed
    Malformed,    // a header the worker refuses; text says which field and value
};
struct DecodeResult {
    DecodeStatus status = DecodeStatus::Ok;
    std::string text;
};

bool ReadCommandCode(ByteSource& in, int32_t& code);

// The payload of CMD_START after its code, straight into the runner's parameter area and the
// worker's two images. Every header is checked before anything is allocated for it, and storage
// grows only as pixel bytes arrive. Throws std::bad_alloc when memory runs out.
DecodeResult ReadStartPayload(ByteSource& in, calmora::SmoothingParameters& params, calmora::PluginSettings& settings,
                              ReceivedImage& source, ReceivedImage& mask);

// Checks a received header and resolves a stride of −1. Empty text when it is acceptable.
std::string CheckImageHeader(ImageHeader& header, bool isMask);

// One whole command (code and, for CMD_START, its payload), as the worker's loop reads it.
struct Command {
    int32_t code = 0;
    calmora::SmoothingParameters params{};
    calmora::PluginSettings settings{};
    ReceivedImage source;
    ReceivedImage mask;
};
DecodeResult DecodeCommand(ByteSource& in, Command& command);

// ---- Responses (worker side) ----

bool WriteBlock(ByteSink& out, const void* data, int32_t n);
// A block whose bytes stay unchanged until the client has read them (the result pixels).
bool WriteStableBlock(ByteSink& out, const void* data, int32_t n);
bool WriteDone(ByteSink& out, int32_t echo);
bool WriteError(ByteSink& out, const std::string& text);
bool WriteStateChanged(ByteSink& out);
// RESP_DONE for CMD_GET_STATE with its two result blocks.
bool WriteState(ByteSink& out, bool finished, float progress);

// ---- Responses (client side) ----

// On failure, error holds the text the client records.
struct ReadOutcome {
    bool ok = true;
    std::string error;
    bool workerError = false; // the worker answered RESP_ERROR
    bool endWorker = false;   // the worker must not be used again: shut it down at once
};

// Reads up to the end of the echo of a response to command, skipping RESP_STATE_CHANGED (at most
// kMaxStateChangesInRow of them).
ReadOutcome ReadResponse(ByteSource& in, int32_t command);
// One block that must hold exactly n bytes.
ReadOutcome ReadBlock(ByteSource& in, void* data, int32_t n);
// The result block for an image sent with WireHeader, into the image's pixels.
ReadOutcome ReadImageBlock(ByteSource& in, const CImg& image);

} // namespace worker
