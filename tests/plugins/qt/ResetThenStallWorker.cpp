// Test stand-in for a worker that serves its first run (the result is the source as it came), then
// answers only the commands without data and stops reading when the next run starts, so that
// run's image write stalls on the dialog's thread.
#include <unistd.h>

#include <cstdint>

#include "support/StandardStreams.h"
#include "worker/Protocol.h"

namespace {

bool Answer(testsupport::FdSink& out, int32_t code) // a command without data
{
    return code == worker::CMD_GET_STATE ? worker::WriteState(out, true, 1.0f) : worker::WriteDone(out, code);
}

} // namespace

int main()
{
    testsupport::FdSource in;
    testsupport::FdSink out;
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
