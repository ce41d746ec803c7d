// A blocking write of whole buffers to a pipe.
#pragma once

#include <cstddef>

#include "common/PipeHandle.h"

// Writes all n bytes, waiting as long as the reader needs. Returns 0, or the error of the write
// that failed (kSystemErrorBrokenPipe when the reader has gone). byReference lets the pipe point at the caller's
// pages instead of copying them while the call lasts; when it returns, the pipe holds none of
// them, so the caller may change the bytes at once.
int WriteToPipe(PipeHandle pipe, const void* data, size_t n, bool byReference);
