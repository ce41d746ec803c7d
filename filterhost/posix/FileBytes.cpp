#include "filterhost/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "filterhost/HostError.h"
#include "filterhost/ImageLimits.h"

namespace filterhost {

InputFile::InputFile(const std::string& path) : m_sPath(path)
{
    // Without O_NONBLOCK opening a FIFO would wait for a writer.
    m_iDescriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_iDescriptor < 0)
        throw HostError(path + ": " + std::strerror(errno));
    struct stat status = {};
    if (fstat(m_iDescriptor, &status) != 0) {
        const int error = errno;
        close(m_iDescriptor);
        throw HostError(path + ": " + std::strerror(error));
    }
    if (!S_ISREG(status.st_mode)) {
        close(m_iDescriptor);
        throw HostError(path + ": not a regular file (" +
                        (S_ISDIR(status.st_mode)    ? "a folder"
                         : S_ISFIFO(status.st_mode) ? "a pipe"
                         : S_ISSOCK(status.st_mode) ? "a socket"
                                                    : "a device") +
                        "); images are read from files");
    }
    m_iSize = uint64_t(status.st_size);
}

InputFile::~InputFile() { close(m_iDescriptor); }

std::vector<uint8_t> InputFile::Range(uint64_t offset, uint64_t count)
{
    std::vector<uint8_t> bytes = BufferForRange(offset, count);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pread(m_iDescriptor, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw HostError(m_sPath + ": " + std::strerror(errno));
        if (n == 0)
            break; // the file shrank since it was opened
        done += size_t(n);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace filterhost
