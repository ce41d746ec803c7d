// The worker's response stream is the overlapped end the client made: every write goes with an
// OVERLAPPED record and waits for its completion.
#include "common/PipeWrite.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "common/win32/Handle.h"
#include "common/win32/OverlappedTransfer.h"

int WriteToPipe(PipeHandle pipe, const void* data, size_t n, bool /*byReference*/)
{
    const OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.IsValid())
        return static_cast<int>(GetLastError());
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, DWORD{1} << 30));
        const long moved = TimedOverlappedIO(HandleOf(pipe), const_cast<uint8_t*>(bytes), chunk, event.Get(), -1,
                                             TransferDirection::Write);
        if (moved < 0) {
            const DWORD error = GetLastError();
            // A pipe whose reader has gone refuses writes with "no data": the peer has gone all the same.
            return static_cast<int>(error == ERROR_NO_DATA ? ERROR_BROKEN_PIPE : error);
        }
        if (moved == 0)
            return ERROR_BROKEN_PIPE;
        bytes += moved;
        n -= static_cast<size_t>(moved);
    }
    return 0;
}
