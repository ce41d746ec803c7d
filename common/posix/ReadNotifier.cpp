/*
 * Watches a pipe on a thread of its own and, once Notify has armed it, calls back when data
 * arrives or the pipe breaks. Notify, Read and the destructor all go through Perform, which puts
 * one action in the shared slot, wakes the thread through a second pipe and blocks until
 * ThreadMain has cleared the slot. Read leaves its buffer and size in members first and picks up
 * the result there afterwards. Requests must come one at a time, as there is a single slot.
 */
#include "common/ReadNotifier.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/AlternateSignalStack.h"
#include "common/Assert.h"
#include "common/Diagnostics.h"
#include "common/Helpers.h"
#include "common/SystemErrorText.h"
#include "common/posix/Descriptor.h"

namespace {

// The notifier cannot go on without its wait; this is a programming or system failure.
[[noreturn]] void FatalWaitError(const char* what)
{
    // Saved first, as the calls below may change errno.
    const int error = errno;
    UserMessage("%s error: %i %s\n", what, error, SystemErrorText(error).c_str());
    std::abort();
}

// Rounds down to whole milliseconds and stops at 0, since poll takes a negative time-out as
// endless.
int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

// The notifier's thread and what it shares with the callers: a request slot guarded by a mutex,
// a wake-up pipe that poll() watches beside the pipe being read, and a condition for the answer.
class ReadNotifier::Thread {
public:
    Thread(ReadNotifier& owner, int fd, std::unique_ptr<Callback> callback)
        : m_Owner(owner), m_iFd(fd), m_pCallback(std::move(callback))
    {
        CALMORA_ASSERT(m_pCallback != nullptr);
        // Non-blocking, so that ThreadMain can empty the pipe without getting stuck on the last
        // read.
        if (pipe2(m_WakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            FatalWaitError("pipe2");
        m_Thread = std::thread([this] { ThreadMain(); });
        CALMORA_ASSERT(m_Thread.joinable());
    }

    ~Thread()
    {
        // The thread must have ended before the pipe it polls is closed. m_iFd is left open.
        Perform(ACTION_EXIT);
        m_Thread.join();
        close(m_WakeFds[0]);
        close(m_WakeFds[1]);
    }

    int Read(void* buffer, int n, int timeoutMs);
    void Perform(Action action);

private:
    void ThreadMain();
    void ServeRead();

    ReadNotifier& m_Owner;
    const int m_iFd;
    std::unique_ptr<Callback> m_pCallback;
    int m_WakeFds[2] = {-1, -1};

    std::mutex m_Mutex;
    std::condition_variable m_Done;
    Action m_Action = ACTION_NONE;

    // Request and result of ACTION_READ, handed over under m_Mutex.
    void* m_pReadRequestBuf = nullptr;
    // Size asked for on the way in; bytes read, or -1, on the way out.
    int m_iReadRequestSize = 0;
    int m_iReadTimeout = -1;
    int m_iReadError = 0;

    // Notifier thread only.
    bool m_bReadPending = false;   // armed: watching the pipe for the next arrival
    bool m_bNotifyPending = false; // the callback is due

    std::thread m_Thread;
};

ReadNotifier::ReadNotifier(PipeHandle pipe, std::unique_ptr<Callback> callback)
    : m_pThread(std::make_unique<Thread>(*this, Descriptor(pipe), std::move(callback)))
{
}

ReadNotifier::~ReadNotifier() = default;

void ReadNotifier::Notify() { m_pThread->Perform(ACTION_NOTIFY); }

int ReadNotifier::Read(void* buffer, int n, int timeoutMs) { return m_pThread->Read(buffer, n, timeoutMs); }

int ReadNotifier::Thread::Read(void* buffer, int n, int timeoutMs)
{
    // A read of size 0 would return 0, which ServeRead takes for a closed pipe.
    if (n == 0)
        return 0;
    {
        std::lock_guard lock(m_Mutex);
        CALMORA_ASSERT(m_pReadRequestBuf == nullptr);
        m_pReadRequestBuf = buffer;
        m_iReadRequestSize = n;
        m_iReadTimeout = timeoutMs;
        m_iReadError = 0;
    }
    Perform(ACTION_READ);
    std::lock_guard lock(m_Mutex);
    const int result = m_iReadRequestSize;
    const int error = m_iReadError;
    m_pReadRequestBuf = nullptr;
    // errno belongs to one thread, so the notifier's error is set again for the caller.
    if (result < 0)
        errno = error;
    return result;
}

void ReadNotifier::Thread::Perform(Action action)
{
    std::unique_lock lock(m_Mutex);
    CALMORA_ASSERT(m_Action == ACTION_NONE);
    m_Action = action;
    const char wake = 1;
    if (write(m_WakeFds[1], &wake, 1) != 1)
        FatalWaitError("ReadNotifier wake-up");
    // Waiting releases m_Mutex, which ThreadMain needs to read the action and to clear it.
    m_Done.wait(lock, [this] { return m_Action == ACTION_NONE; });
    CALMORA_ASSERT(m_Action == ACTION_NONE);
}

void ReadNotifier::Thread::ThreadMain()
{
    const AlternateSignalStack signalStack;
    SetThreadName("ReadNotifier");
    for (;;) {
        if (m_bNotifyPending) {
            m_bNotifyPending = false;
            // Runs on the notifier thread without m_Mutex. The callback must not call Notify or
            // Read from here: Perform would wait for an answer that only this thread can give.
            m_pCallback->ReadNotification(m_Owner);
            continue;
        }

        pollfd fds[2] = {{m_WakeFds[0], POLLIN, 0}, {m_iFd, POLLIN, 0}};
        // Unless armed, the pipe is left out, or unread data would make poll return at once, over
        // and over.
        const nfds_t count = m_bReadPending ? 2 : 1;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            FatalWaitError("poll");
        }

        // Data waiting, or the pipe broke: either way the armed notification is due.
        if (m_bReadPending && fds[1].revents != 0) {
            m_bReadPending = false;
            m_bNotifyPending = true;
            continue;
        }
        if ((fds[0].revents & POLLIN) == 0)
            continue;

        char wake;
        while (read(m_WakeFds[0], &wake, 1) == 1) {
        }

        Action action;
        {
            std::lock_guard lock(m_Mutex);
            action = m_Action;
        }
        if (action == ACTION_NONE)
            continue;
        if (action == ACTION_NOTIFY)
            m_bReadPending = true; // a second Notify while armed arms nothing more
        else if (action == ACTION_READ)
            ServeRead();

        // Cleared only after the work is done, so the caller in Perform returns with the read's
        // result in place.
        std::lock_guard lock(m_Mutex);
        m_Action = ACTION_NONE;
        m_Done.notify_all();
        if (action == ACTION_EXIT)
            break;
    }
}

void ReadNotifier::Thread::ServeRead()
{
    void* buffer;
    int size;
    int timeoutMs;
    {
        std::lock_guard lock(m_Mutex);
        buffer = m_pReadRequestBuf;
        size = m_iReadRequestSize;
        timeoutMs = m_iReadTimeout;
    }
    // A read takes the place of an armed notification, as the arrival it waited for is consumed.
    m_bReadPending = false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int result = -1;
    int error = 0;
    for (;;) {
        pollfd fd = {m_iFd, POLLIN, 0};
        // The rest is worked out anew after an interruption: 100 ms broken off after 40 goes on
        // with 60.
        const int ready = poll(&fd, 1, timeoutMs < 0 ? -1 : RemainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (ready == 0) {
            error = ETIMEDOUT;
            break;
        }
        // The first read that gets anything ends the request, so the result may be smaller than
        // size.
        const ssize_t n = read(m_iFd, buffer, static_cast<size_t>(size));
        if (n > 0) {
            result = static_cast<int>(n);
            break;
        }
        if (n == 0) {
            error = EPIPE; // the writing side has closed
            break;
        }
        // Nothing was read, so wait again within the same deadline.
        if (errno == EINTR || errno == EAGAIN)
            continue;
        error = errno;
        break;
    }

    std::lock_guard lock(m_Mutex);
    m_iReadRequestSize = result;
    m_iReadError = error;
}
