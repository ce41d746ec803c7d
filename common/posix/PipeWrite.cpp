#include "common/PipeWrite.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "common/posix/Descriptor.h"
#include "common/posix/WriteSome.h"

namespace {

int WriteAll(int fd, const uint8_t* bytes, size_t n, bool byReference)
{
    while (n > 0) {
        const ssize_t written = WriteSome(fd, bytes, n, byReference);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        bytes += written;
        n -= static_cast<size_t>(written);
    }
    return 0;
}

} // namespace

int WriteToPipe(PipeHandle pipe, const void* data, size_t n, bool byReference)
{
    const int fd = Descriptor(pipe);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Pages handed over by reference stay the caller's pages until the reader has taken them.
    // The last pipe-full goes as a copy: once it is all in, every page-sized slot of the pipe
    // holds copied bytes, so no page of the caller's is left in it when we return.
    const int capacity = byReference ? fcntl(fd, F_GETPIPE_SZ) : -1;
    if (capacity <= 0)
        return WriteAll(fd, bytes, n, false);
    const size_t copied = n < static_cast<size_t>(capacity) ? n : static_cast<size_t>(capacity);
    const int error = WriteAll(fd, bytes, n - copied, true);
    return error != 0 ? error : WriteAll(fd, bytes + n - copied, copied, false);
}
