#include "common/win32/OverlappedTransfer.h"

#include <cstdio>
#include <cstdlib>

long TimedOverlappedIO(HANDLE handle, void* buffer, DWORD n, HANDLE event, int timeoutMs, TransferDirection direction)
{
    if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
        std::fputs("Event should not be signalled\n", stderr);
        std::abort();
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD moved = 0;
    const BOOL started = direction == TransferDirection::Read ? ReadFile(handle, buffer, n, &moved, &overlapped)
                                                              : WriteFile(handle, buffer, n, &moved, &overlapped);
    if (started) {
        ResetEvent(event);
        return static_cast<long>(moved);
    }
    if (GetLastError() != ERROR_IO_PENDING)
        return -1;
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (WaitForSingleObject(event, wait) == WAIT_TIMEOUT)
        CancelIo(handle);
    if (!GetOverlappedResult(handle, &overlapped, &moved, TRUE)) {
        const DWORD error = GetLastError();
        ResetEvent(event);
        // Bytes a cancelled transfer moved before it stopped still count.
        if (error == ERROR_OPERATION_ABORTED) {
            if (moved > 0)
                return static_cast<long>(moved);
            SetLastError(WAIT_TIMEOUT);
        } else {
            SetLastError(error);
        }
        return -1;
    }
    ResetEvent(event);
    return static_cast<long>(moved);
}
