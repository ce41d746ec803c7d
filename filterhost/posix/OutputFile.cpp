#include "filterhost/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "filterhost/HostError.h"

namespace filterhost {
namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) { throw HostError(path + ": " + why); }

// The file a write to path replaces: path itself, or where its symbolic links lead. A link that
// leads nowhere is refused rather than guessed at.
std::string TargetOf(const std::string& path)
{
    struct stat link = {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        Refuse(path, std::string("a symbolic link to a file that cannot be reached: ") + std::strerror(errno));
    return resolved;
}

struct Existing {
    bool exists = false;
    struct stat status = {};
};

// Refuses what cp would refuse; returns what is known of the target.
Existing CheckTarget(const std::string& path, const std::string& target)
{
    Existing existing;
    if (stat(target.c_str(), &existing.status) == 0) {
        existing.exists = true;
        if (!S_ISREG(existing.status.st_mode))
            Refuse(path, S_ISDIR(existing.status.st_mode) ? "is a folder" : "exists and is not a regular file");
        if (access(target.c_str(), W_OK) != 0)
            Refuse(path, std::strerror(errno));
    } else if (errno != ENOENT) {
        Refuse(path, std::strerror(errno));
    }
    const std::string folder = FolderOf(target);
    struct stat folderStatus = {};
    if (stat(folder.c_str(), &folderStatus) != 0)
        Refuse(path, "its folder " + folder + " cannot be used: " + std::strerror(errno));
    if (!S_ISDIR(folderStatus.st_mode))
        Refuse(path, folder + " is not a folder");
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        Refuse(path, "cannot create a file in its folder: " + std::string(std::strerror(errno)));
    return existing;
}

// The file's data and then its folder's entry on the disk.
bool SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync a folder
    close(fd);
    return synced;
}

} // namespace

OutputFile::OutputFile(std::string path) : m_sPath(std::move(path))
{
    m_sTarget = TargetOf(m_sPath);
    const Existing existing = CheckTarget(m_sPath, m_sTarget);
    const size_t slash = m_sTarget.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_sTarget.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? m_sTarget : m_sTarget.substr(slash + 1);
    m_sTemporary = folder + "." + base + ".XXXXXX";
    const int fd = mkstemp(m_sTemporary.data());
    if (fd < 0)
        throw HostError(m_sPath + ": cannot create a file in its folder: " + std::strerror(errno));
    if (existing.exists) {
        // The replacement is the same file to its users: same owner where allowed, same permissions.
        const bool owned = fchown(fd, existing.status.st_uid, existing.status.st_gid) == 0 ||
                           fchown(fd, uid_t(-1), existing.status.st_gid) == 0; // the group, at least
        (void)owned; // otherwise the user's own, as for a new file
        fchmod(fd, existing.status.st_mode & 0777);
    } else {
        // mkstemp makes the file private; a new result gets the permissions any new file gets.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    m_pFile = fdopen(fd, "wb");
    if (!m_pFile) {
        const int error = errno;
        close(fd);
        unlink(m_sTemporary.c_str());
        throw HostError(m_sPath + ": " + std::strerror(error));
    }
}

OutputFile::~OutputFile()
{
    if (m_pFile)
        std::fclose(m_pFile);
    if (!m_bCommitted)
        unlink(m_sTemporary.c_str());
}

void OutputFile::Commit()
{
    std::FILE* file = m_pFile;
    m_pFile = nullptr;
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
        const int error = errno;
        std::fclose(file);
        throw HostError(m_sPath + ": " + std::strerror(error));
    }
    if (std::fclose(file) != 0)
        throw HostError(m_sPath + ": " + std::strerror(errno));
    if (std::rename(m_sTemporary.c_str(), m_sTarget.c_str()) != 0)
        throw HostError(m_sPath + ": " + std::strerror(errno));
    m_bCommitted = true;
    if (!SyncFolder(FolderOf(m_sTarget)))
        throw HostError(m_sPath +
                        ": written, but its folder could not be flushed to the disk: " + std::strerror(errno));
}

void CheckOutputWritable(const std::string& path) { CheckTarget(path, TargetOf(path)); }

void WriteFileAtomically(const std::string& path, const std::string& text)
{
    OutputFile file(path);
    if (std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size())
        throw HostError(path + ": " + std::strerror(errno));
    file.Commit();
}

} // namespace filterhost
