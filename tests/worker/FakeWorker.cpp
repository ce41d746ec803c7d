// Test stand-in for a worker that speaks the protocol but misbehaves as its environment says:
//   FAKE_WORKER_STATE_CHANGES  RESP_STATE_CHANGED codes sent before every response (default 0)
//   FAKE_WORKER_GAP_MS         pause before each of those codes, in milliseconds (default 0)
//   FAKE_WORKER_PROGRESS       the progress every CMD_GET_STATE answers ("nan", "inf", a number)
// Every run is finished at once; the result is the source as it came.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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

int EnvInt(const char* name)
{
    const char* text = std::getenv(name);
    return text ? std::atoi(text) : 0;
}

} // namespace

int main()
{
    const int stateChanges = EnvInt("FAKE_WORKER_STATE_CHANGES");
    const int gapMs = EnvInt("FAKE_WORKER_GAP_MS");
    const char* progressText = std::getenv("FAKE_WORKER_PROGRESS");
    const float progress = progressText ? std::strtof(progressText, nullptr) : 1.0f;

    FdSource in;
    FdSink out;
    worker::Command command;
    while (worker::DecodeCommand(in, command).status == worker::DecodeStatus::Ok) {
        for (int i = 0; i < stateChanges; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            if (!worker::WriteStateChanged(out))
                return 1;
        }
        bool ok = true;
        switch (command.code) {
        case worker::CMD_GET_STATE:
            ok = worker::WriteState(out, true, progress);
            break;
        case worker::CMD_GET_RESULT:
            ok = worker::WriteDone(out, command.code) &&
                 worker::WriteBlock(out, command.source.pixels.Data(),
                                    static_cast<int32_t>(command.source.ByteCount()));
            break;
        default:
            ok = worker::WriteDone(out, command.code);
        }
        if (!ok || command.code == worker::CMD_SHUTDOWN)
            return ok ? 0 : 1;
    }
    return 1;
}
