// One overlapped ReadFile or WriteFile with a time-out, on a handle opened for overlapped
// input/output (a handle opened without it works too: the call then completes at once).
#pragma once

#include <windows.h>

// The pipes' buffers hold this much; a write of it either fits or waits for the reader.
constexpr DWORD kPipeChunkBytes = 65536;

enum class TransferDirection { Read, Write };

// event: manual-reset and not signalled on entry (a programming error otherwise: the process
// aborts). timeoutMs −1 waits without limit. Returns the bytes moved, or −1 with the thread's last
// error set (WAIT_TIMEOUT when the time-out cancelled the transfer).
long TimedOverlappedIO(HANDLE handle, void* buffer, DWORD n, HANDLE event, int timeoutMs, TransferDirection direction);
