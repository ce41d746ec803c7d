// Test stand-in for a worker that serves its first run (the result is the source as it came), then
// answers only the commands without data and stops reading when the next run starts, so that
// run's image write stalls on the dialog's thread.
#include <unistd.h>

#include <cstdint>

#include "worker/Protocol.h"

namespace {

class FdSource : public worker::ByteSource {
public:
    bool ReadExact(void* data, size_t n) override
    {
        auto* bytes = static_cast<uint8_t*>(data);
        while (n > 0) {
            const ssize_t got = read(STDIN_FILENO, bytes, n);
            if (got <= 0)
                return false;
            bytes += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
};

class FdSink : public worker::ByteSink {
public:
    bool WriteAll(const void* data, size_t n) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        while (n > 0) {
            const ssize_t put = write(STDOUT_FILENO, bytes, n);
            if (put <= 0)
                return false;
            bytes += put;
            n -= static_cast<size_t>(put);
        }
        return true;
    }
};

bool Answer(FdSink& out, int32_t code) // a command without data
{
    return code == worker::CMD_GET_STATE ? worker::WriteState(out, true, 1.0f) : worker::WriteDone(out, code);
}

} // namespace

int main()
{
    FdSource in;
    FdSink out;
    worker::Command command;
    bool served = false;
    while (!served && worker::DecodeCommand(in, command).status == worker::DecodeStatus::Ok) {
        bool ok = true;
        if (command.code == worker::CMD_GET_RESULT) {
            ok = worker::WriteDone(out, command.code) &&
                 worker::WriteBlock(out, command.source.pixels.Data(),
                                    static_cast<int32_t>(command.source.ByteCount()));
            served = true;
        } else {
            ok = Answer(out, command.code);
        }
        if (!ok || command.code == worker::CMD_SHUTDOWN)
            return ok ? 0 : 1;
    }
    int32_t code = 0;
    while (read(STDIN_FILENO, &code, sizeof code) == static_cast<ssize_t>(sizeof code)) {
        if (code == worker::CMD_START)
            for (;;)
                pause();
        if (!Answer(out, code) || code == worker::CMD_SHUTDOWN)
            return 0;
    }
    return 1;
}
