#include "common/TimedWrite.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "common/posix/Descriptor.h"
#include "common/posix/WriteSome.h"

namespace {

// Blocks SIGPIPE in this thread for its lifetime; a SIGPIPE raised meanwhile by our own write is
// taken off the thread again, one that was pending before is left for its owner.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigemptyset(&m_Pipe);
        sigaddset(&m_Pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Previous);
        sigset_t pending;
        sigpending(&pending);
        m_bWasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeGuard()
    {
        if (m_bRaised && !m_bWasPending) {
            const timespec zero = {0, 0};
            while (sigtimedwait(&m_Pipe, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

    void NoteRaised() { m_bRaised = true; }

private:
    sigset_t m_Pipe;
    sigset_t m_Previous;
    bool m_bWasPending = false;
    bool m_bRaised = false;
};

} // namespace

size_t TimedWrite(PipeHandle pipe, const void* data, size_t n, int timeoutMs, int& error, bool byReference)
{
    const int fd = Descriptor(pipe);
    using Clock = std::chrono::steady_clock;
    SigpipeGuard guard;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    error = 0;
    // The time-out counts from the last progress, so a slow but steady reader never times out.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (done < n) {
        const ssize_t w = WriteSome(fd, bytes + done, n - done, byReference);
        if (w > 0) {
            done += static_cast<size_t>(w);
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN) {
            error = errno;
            if (error == EPIPE)
                guard.NoteRaised();
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            error = ETIMEDOUT;
            break;
        }
        pollfd p = {fd, POLLOUT, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            error = errno;
            break;
        }
        // POLLERR (reader gone) shows up as EPIPE from the next write.
    }
    return done;
}
