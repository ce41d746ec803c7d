// FileLock: an exclusive advisory lock on a lock file beside the file it guards, held for the
// object's life, so that read-modify-write cycles of two processes do not interleave.
#pragma once

#include <string>

namespace filterhost {

class FileLock {
public:
    // Blocks until the lock is held; throws HostError naming the lock file when it cannot be made.
    explicit FileLock(const std::string& lockPath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_iFd = -1;            // POSIX
    void* m_pHandle = nullptr; // Windows
};

// Creates the folder and its parents (private to the user for new ones on POSIX); throws HostError
// naming it.
void MakeFolders(const std::string& folder);

} // namespace filterhost
