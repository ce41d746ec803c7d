// libFuzzer target: arbitrary bytes as the worker's command stream, and as the client's response
// stream. Nothing may crash, leak or allocate beyond what arrived, and whatever is accepted must
// hold what the worker relies on.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "worker/Protocol.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void CheckAccepted(const worker::ReceivedImage& image, bool isMask)
{
    const worker::ImageHeader& h = image.header;
    if (isMask && image.Empty())
        return;
    Check(h.width >= 0 && h.height >= 0);
    Check(isMask ? h.bytesPerSample == 1 && h.channels == 1
                 : (h.bytesPerSample == 1 || h.bytesPerSample == 2) && h.channels >= 1 && h.channels <= 64);
    Check(static_cast<int64_t>(h.stride) >= static_cast<int64_t>(h.width) * h.bytesPerSample * h.channels);
    Check(h.stride % h.bytesPerSample == 0); // samples are read in place
    Check(image.ByteCount() <= INT32_MAX);
    Check(image.ByteCount() == 0 || image.pixels.Capacity() >= image.ByteCount());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    worker::MemorySource commands(data, size);
    for (;;) {
        worker::Command command;
        const worker::DecodeResult result = worker::DecodeCommand(commands, command);
        if (result.status != worker::DecodeStatus::Ok)
            break;
        if (command.code == worker::CMD_START) {
            CheckAccepted(command.source, false);
            CheckAccepted(command.mask, true);
            Check(command.mask.Empty() || (command.mask.header.width == command.source.header.width &&
                                           command.mask.header.height == command.source.header.height));
        }
    }

    worker::MemorySource responses(data, size);
    for (int32_t command = worker::CMD_START; command <= worker::CMD_SHUTDOWN; ++command) {
        if (!worker::ReadResponse(responses, command).ok)
            break;
    }
    return 0;
}
