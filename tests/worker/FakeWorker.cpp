// Test stand-in for a worker that speaks the protocol but misbehaves as its environment says:
//   FAKE_WORKER_STATE_CHANGES  RESP_STATE_CHANGED codes sent before every response (default 0)
//   FAKE_WORKER_GAP_MS         pause before each of those codes, in milliseconds (default 0)
//   FAKE_WORKER_PROGRESS       the progress every CMD_GET_STATE answers ("nan", "inf", a number)
//   FAKE_WORKER_PROBE_HANDLE   (Windows) a handle value and, after a '|', a file name: the progress
//                              answered is 0.5 when that value is a handle of this process to that
//                              file (it was inherited), else 1
// Every run is finished at once; the result is the source as it came.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/StandardStreams.h"
#include "worker/Protocol.h"

namespace {

int EnvInt(const char* name)
{
    const char* text = std::getenv(name);
    return text ? std::atoi(text) : 0;
}

#ifdef _WIN32
bool HoldsInheritedFile(const char* probe)
{
    const std::string text = probe;
    const size_t bar = text.find('|');
    if (bar == std::string::npos)
        return false;
    const auto handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(std::stoll(text.substr(0, bar))));
    char path[MAX_PATH] = {};
    const DWORD n = GetFinalPathNameByHandleA(handle, path, sizeof(path), FILE_NAME_NORMALIZED);
    return n > 0 && n < sizeof(path) && std::string(path).find(text.substr(bar + 1)) != std::string::npos;
}
#endif

} // namespace

int main()
{
    const int stateChanges = EnvInt("FAKE_WORKER_STATE_CHANGES");
    const int gapMs = EnvInt("FAKE_WORKER_GAP_MS");
    const char* progressText = std::getenv("FAKE_WORKER_PROGRESS");
    float progress = progressText ? std::strtof(progressText, nullptr) : 1.0f;
#ifdef _WIN32
    if (const char* probe = std::getenv("FAKE_WORKER_PROBE_HANDLE"))
        progress = HoldsInheritedFile(probe) ? 0.5f : 1.0f;
#endif

    testsupport::FdSource in;
    testsupport::FdSink out;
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
