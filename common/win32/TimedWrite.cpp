// Overlapped writes of at most a pipe's buffer at a time, each given the time-out: a reader that
// takes nothing for that long times the write out, a slow but steady one never does.
#include "common/TimedWrite.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "common/win32/Handle.h"
#include "common/win32/OverlappedTransfer.h"

size_t TimedWrite(PipeHandle pipe, const void* data, size_t n, int timeoutMs, int& error, bool /*byReference*/)
{
    const OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    error = 0;
    if (!event.IsValid()) {
        error = static_cast<int>(GetLastError());
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < n) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, kPipeChunkBytes));
        const long moved = TimedOverlappedIO(HandleOf(pipe), const_cast<uint8_t*>(bytes + done), chunk, event.Get(),
                                             timeoutMs, TransferDirection::Write);
        if (moved < 0) {
            error = static_cast<int>(GetLastError());
            // A pipe whose reader has gone refuses writes with "no data": the peer has gone all the same.
            if (error == ERROR_NO_DATA)
                error = ERROR_BROKEN_PIPE;
            break;
        }
        done += static_cast<size_t>(moved);
    }
    return done;
}
