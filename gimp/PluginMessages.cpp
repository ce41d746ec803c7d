#include "gimp/PluginMessages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace gimpfilter {

PluginMessages::PluginMessages()
{
    char name[] = "/tmp/calmora-gimp-messages.XXXXXX";
    m_iCapture = mkostemp(name, O_CLOEXEC);
    if (m_iCapture < 0)
        return; // the messages then reach GIMP's log only
    unlink(name);
    std::fflush(stderr);
    m_iSaved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_iSaved < 0 || dup2(m_iCapture, STDERR_FILENO) < 0) {
        if (m_iSaved >= 0)
            close(m_iSaved);
        close(m_iCapture);
        m_iCapture = -1;
    }
}

PluginMessages::~PluginMessages() { Restore(); }

void PluginMessages::Restore()
{
    if (m_iCapture < 0)
        return;
    std::fflush(stderr);
    dup2(m_iSaved, STDERR_FILENO);
    close(m_iSaved);
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(m_iCapture, buffer, sizeof buffer, at)) > 0) {
        m_sWritten.append(buffer, size_t(n));
        at += n;
    }
    close(m_iCapture);
    m_iCapture = -1;
    // Still shown where GIMP shows a plug-in's output.
    if (!m_sWritten.empty() && write(STDERR_FILENO, m_sWritten.data(), m_sWritten.size()) < 0) {
    }
}

std::string PluginMessages::Take(const std::string& caption)
{
    Restore();
    std::istringstream lines(m_sWritten);
    std::string line, messages;
    const std::string prefix = caption + ": ";
    while (std::getline(lines, line))
        if (line.rfind(prefix, 0) == 0)
            messages += (messages.empty() ? "" : "\n") + line.substr(prefix.size());
    return messages;
}

} // namespace gimpfilter
