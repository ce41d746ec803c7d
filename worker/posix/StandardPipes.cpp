/*
 * Moves the two pipes to private descriptor numbers, then points standard input at /dev/null and
 * standard output at standard error. The order matters: the copies must exist before dup2 replaces
 * descriptors 0 and 1. The returned object owns the copies, so handles taken from it are good only
 * while it lives.
 */
#include "worker/StandardPipes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "common/Helpers.h"
#include "common/SystemErrorText.h"
#include "common/posix/Descriptor.h"

namespace {

class PosixStandardPipes : public StandardPipes {
public:
    PosixStandardPipes(int commandFd, int responseFd) : m_iCommandFd(commandFd), m_iResponseFd(responseFd) {}
    ~PosixStandardPipes() override
    {
        close(m_iCommandFd);
        close(m_iResponseFd);
    }
    PosixStandardPipes(const PosixStandardPipes&) = delete;
    PosixStandardPipes& operator=(const PosixStandardPipes&) = delete;

    PipeHandle Commands() const override { return HandleOf(m_iCommandFd); }
    PipeHandle Responses() const override { return HandleOf(m_iResponseFd); }

private:
    int m_iCommandFd;
    int m_iResponseFd;
};

} // namespace

std::unique_ptr<StandardPipes> StandardPipes::TakeOver(std::string& error)
{
    // A failed write (EPIPE) instead of a signal when the client has gone.
    signal(SIGPIPE, SIG_IGN);

    // The lowest free number from 3 up, clear of the standard streams: with 3 and 4 free, commands
    // get 3 and responses 4.
    const int commandFd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int responseFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (commandFd < 0 || responseFd < 0) {
        error = StringPrintf("Worker: cannot take over the pipes: %s\n", SystemErrorText(errno).c_str());
        if (commandFd >= 0)
            close(commandFd);
        if (responseFd >= 0)
            close(responseFd);
        return nullptr;
    }
    // Owns both copies from here on, so the failure return below closes them without further code.
    auto pipes = std::make_unique<PosixStandardPipes>(commandFd, responseFd);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Each dup2 also closes the pipe's original descriptor, leaving the copy as this process's
    // hold on it.
    if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        error = StringPrintf("Worker: cannot move the standard streams off the pipes: %s\n",
                             SystemErrorText(errno).c_str());
        if (nothing >= 0)
            close(nothing);
        return nullptr;
    }
    close(nothing);
    return pipes;
}
