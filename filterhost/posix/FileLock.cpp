/*
 * Holds an exclusive lock on a lock file for an object's lifetime, waiting in the constructor
 * until it is free, and creates folder paths level by level.
 */
#include "filterhost/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "filterhost/HostError.h"

namespace filterhost {

FileLock::FileLock(const std::string& lockPath)
{
    m_iFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_iFd < 0)
        throw HostError(lockPath + ": " + std::strerror(errno));
    while (flock(m_iFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            close(m_iFd);
            throw HostError(lockPath + ": cannot lock: " + std::strerror(error));
        }
    }
}

FileLock::~FileLock()
{
    close(m_iFd); // releases the lock
}

void MakeFolders(const std::string& folder)
{
    // For /a/b this makes /a, then /a/b; starting at 1 skips the empty part before a leading
    // slash.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/')
            continue;
        const std::string part = folder.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw HostError(part + ": cannot create the folder: " + std::strerror(errno));
    }
}

} // namespace filterhost
