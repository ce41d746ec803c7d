// One write to a pipe. Bytes that stay unchanged until the reader has taken them may be handed
// over by reference (vmsplice): the pipe then points at the caller's pages instead of copying
// them, which doubles the throughput of large images. Anything that is not a pipe gets a write.
#pragma once

#include <sys/types.h>

#include <cstddef>

// As write(2). byReference promises that the bytes stay unchanged until the reader has read them.
ssize_t WriteSome(int fd, const void* data, size_t n, bool byReference);
