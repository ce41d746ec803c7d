#include "common/posix/WriteSome.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

ssize_t WriteSome(int fd, const void* data, size_t n, bool byReference)
{
    if (byReference) {
        iovec span = {const_cast<void*>(data), n};
        // A non-blocking descriptor keeps its behaviour (EAGAIN when full).
        const unsigned flags = (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0 ? SPLICE_F_NONBLOCK : 0;
        const ssize_t spliced = vmsplice(fd, &span, 1, flags);
        if (spliced >= 0 || errno != EINVAL)
            return spliced;
        // Not a pipe: fall through to an ordinary write.
    }
    return write(fd, data, n);
}
