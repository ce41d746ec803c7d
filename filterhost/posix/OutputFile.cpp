/*
 * Writes to a temporary file beside the target and renames it over the target on Commit, so that
 * readers of the path find either the old content or the new. Destroying the object without a
 * successful Commit removes the temporary file.
 */
#include "filterhost/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "filterhost/HostError.h"

namespace filterhost {

OutputFile::OutputFile(std::string path) : m_sPath(std::move(path))
{
    const size_t slash = m_sPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_sPath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? m_sPath : m_sPath.substr(slash + 1);
    // The same folder means the same file system, which rename needs; mkstemp replaces the XXXXXX
    // in place.
    m_sTemporary = folder + "." + base + ".XXXXXX";
    const int fd = mkstemp(m_sTemporary.data());
    if (fd < 0)
        throw HostError(m_sPath + ": cannot create a file in its folder: " + std::strerror(errno));
    // mkstemp makes the file private; the result should get the permissions any new file gets.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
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
    // Cleared before fclose, which ends the stream even when it fails, so the destructor cannot
    // close it twice.
    m_pFile = nullptr;
    if (std::fclose(file) != 0)
        throw HostError(m_sPath + ": " + std::strerror(errno));
    if (std::rename(m_sTemporary.c_str(), m_sPath.c_str()) != 0)
        throw HostError(m_sPath + ": " + std::strerror(errno));
    m_bCommitted = true;
}

void WriteFileAtomically(const std::string& path, const std::string& text)
{
    OutputFile file(path);
    if (std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size())
        throw HostError(path + ": " + std::strerror(errno));
    file.Commit();
}

} // namespace filterhost
