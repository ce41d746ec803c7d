#include "common/PipeWrite.h"

#include <cerrno>
#include <cstdint>

#include "common/posix/Descriptor.h"
#include "common/posix/WriteSome.h"

int WriteToPipe(PipeHandle pipe, const void* data, size_t n, bool byReference)
{
    const int fd = Descriptor(pipe);
    const auto* bytes = static_cast<const uint8_t*>(data);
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
