// A write to a pipe that gives up when the reader accepts nothing for a while, and never lets a
// reader that has gone kill the process (on POSIX: SIGPIPE is held back in the calling thread for
// the duration and consumed, so only the error kSystemErrorBrokenPipe remains). The process's signal dispositions
// are left alone (a plug-in must not change the host's).
#pragma once

#include <cstddef>

#include "common/PipeHandle.h"

// The pipe end must be in non-blocking mode. Writes all n bytes unless the reader takes nothing for
// timeoutMs or a write fails. Returns the bytes written; error is 0 when all went, kSystemErrorTimedOut
// on a time-out, else the error of the failed write (kSystemErrorBrokenPipe when the reader has closed). byReference
// promises that the bytes stay unchanged until the reader has read them, so the pipe may point at
// them instead of copying.
size_t TimedWrite(PipeHandle pipe, const void* data, size_t n, int timeoutMs, int& error, bool byReference = false);
