// The notifier on POSIX, built on readiness polling. Its thread reads the pipe as soon as bytes
// arrive, into a buffer of its own, while the buffer has room: a caller's read then finds its
// bytes waiting and takes them without a hand-over, and a response in many small values costs one
// wake-up rather than one per value. A read larger than the buffer, made while the buffer is
// empty, is served straight into the caller's memory, so big transfers are not copied twice.
#include "common/ReadNotifier.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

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

// Every response fits, and so does a trial run's image with its command or its result (a 128 ×
// 128 crop of three 16-bit channels is 96 KiB): each is taken in one read. Pages the buffer never
// uses are never touched.
constexpr size_t kBufferBytes = 128 * 1024;

} // namespace

// The thread and what it shares with the callers, all under m_Mutex: the buffered bytes, the end
// of the stream once seen, the armed notification and a caller's direct read. A wake-up pipe that
// poll() watches beside the pipe being read tells the thread that something changed.
class ReadNotifier::Thread {
public:
    Thread(ReadNotifier& owner, int fd, std::unique_ptr<Callback> callback)
        : m_Owner(owner), m_iFd(fd), m_pCallback(std::move(callback)),
          m_pBuffer(std::make_unique_for_overwrite<uint8_t[]>(kBufferBytes))
    {
        CALMORA_ASSERT(m_pCallback != nullptr);
        if (pipe2(m_WakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            FatalWaitError("pipe2");
        m_Thread = std::thread([this] { ThreadMain(); });
        CALMORA_ASSERT(m_Thread.joinable());
    }

    ~Thread()
    {
        {
            std::lock_guard lock(m_Mutex);
            m_bExit = true;
        }
        Wake();
        m_Thread.join();
        close(m_WakeFds[0]);
        close(m_WakeFds[1]);
    }

    int Read(void* buffer, int n, int timeoutMs);
    void Notify();

private:
    // What the thread does next, decided under the lock.
    enum class Step { Exit, CallBack, Wait };

    void ThreadMain();
    Step NextStep(bool& watchPipe);
    void ReadPipe();
    void Wake();
    bool HasBytes() const { return m_iBegin < m_iEnd; }

    ReadNotifier& m_Owner;
    const int m_iFd;
    std::unique_ptr<Callback> m_pCallback;
    int m_WakeFds[2] = {-1, -1};

    std::mutex m_Mutex;
    std::condition_variable m_Arrived; // bytes, the end, or a direct read served
    std::unique_ptr<uint8_t[]> m_pBuffer;
    size_t m_iBegin = 0; // bytes [begin, end) are waiting; only the thread moves end
    size_t m_iEnd = 0;
    int m_iEndError = 0; // once the stream has ended: EPIPE, or the read's error
    bool m_bArmed = false;
    bool m_bExit = false;
    bool m_bFullNoticed = false; // the thread stopped watching the pipe for want of room

    // A read straight into the caller's memory.
    void* m_pDirectBuf = nullptr;
    int m_iDirectSize = 0;
    bool m_bDirectInService = false; // the thread is reading into it, outside the lock
    int m_iDirectResult = 0;         // bytes read, or −1 with m_iDirectError; valid once done
    int m_iDirectError = 0;
    bool m_bDirectDone = false;

    std::thread m_Thread;
};

ReadNotifier::ReadNotifier(PipeHandle pipe, std::unique_ptr<Callback> callback)
    : m_pThread(std::make_unique<Thread>(*this, Descriptor(pipe), std::move(callback)))
{
}

ReadNotifier::~ReadNotifier() = default;

void ReadNotifier::Notify() { m_pThread->Notify(); }

int ReadNotifier::Read(void* buffer, int n, int timeoutMs) { return m_pThread->Read(buffer, n, timeoutMs); }

void ReadNotifier::Thread::Wake()
{
    const char wake = 1;
    // A full wake-up pipe already holds a wake-up.
    if (write(m_WakeFds[1], &wake, 1) != 1 && errno != EAGAIN)
        FatalWaitError("ReadNotifier wake-up");
}

void ReadNotifier::Thread::Notify()
{
    bool due;
    {
        std::lock_guard lock(m_Mutex);
        m_bArmed = true; // a second Notify while armed arms nothing more
        due = HasBytes() || m_iEndError != 0;
    }
    // Bytes already here are an arrival the thread has to report.
    if (due)
        Wake();
}

int ReadNotifier::Thread::Read(void* buffer, int n, int timeoutMs)
{
    if (n == 0)
        return 0;
    CALMORA_ASSERT(n > 0);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::unique_lock lock(m_Mutex);
    CALMORA_ASSERT(m_pDirectBuf == nullptr);
    // A read takes the place of an armed notification, as the arrival it waited for is consumed.
    m_bArmed = false;
    for (;;) {
        if (m_bDirectDone) {
            const int result = m_iDirectResult;
            m_pDirectBuf = nullptr;
            m_bDirectDone = false;
            if (result < 0)
                errno = m_iDirectError;
            return result;
        }
        // While the thread reads into the caller's memory, the caller waits for that read.
        if (!m_bDirectInService) {
            if (HasBytes()) {
                // Bytes the thread took before a direct read was asked for come first.
                m_pDirectBuf = nullptr;
                const size_t count = std::min(static_cast<size_t>(n), m_iEnd - m_iBegin);
                std::memcpy(buffer, m_pBuffer.get() + m_iBegin, count);
                m_iBegin += count;
                const bool wakeThread = std::exchange(m_bFullNoticed, false);
                lock.unlock();
                if (wakeThread)
                    Wake();
                return static_cast<int>(count);
            }
            if (m_iEndError != 0 || (timeoutMs >= 0 && Clock::now() >= deadline)) {
                m_pDirectBuf = nullptr;
                errno = m_iEndError != 0 ? m_iEndError : ETIMEDOUT;
                return -1;
            }
            // The buffer is empty, so the thread is watching the pipe: no wake-up is needed.
            if (static_cast<size_t>(n) >= kBufferBytes) {
                m_pDirectBuf = buffer;
                m_iDirectSize = n;
            }
        }
        if (timeoutMs < 0 || m_bDirectInService)
            m_Arrived.wait(lock);
        else
            m_Arrived.wait_until(lock, deadline);
    }
}

ReadNotifier::Thread::Step ReadNotifier::Thread::NextStep(bool& watchPipe)
{
    std::lock_guard lock(m_Mutex);
    if (m_bExit)
        return Step::Exit;
    if (m_bArmed && (HasBytes() || m_iEndError != 0)) {
        m_bArmed = false;
        return Step::CallBack;
    }
    // Room at the front is made only here, while no read of the thread's is in progress.
    if (!HasBytes()) {
        m_iBegin = 0;
        m_iEnd = 0;
    } else if (m_iEnd == kBufferBytes && m_iBegin > 0) {
        std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_iBegin, m_iEnd - m_iBegin);
        m_iEnd -= m_iBegin;
        m_iBegin = 0;
    }
    const bool room = m_iEnd < kBufferBytes;
    watchPipe = m_iEndError == 0 && room;
    m_bFullNoticed = m_iEndError == 0 && !room;
    return Step::Wait;
}

void ReadNotifier::Thread::ThreadMain()
{
    const AlternateSignalStack signalStack;
    SetThreadName("ReadNotifier");
    for (;;) {
        bool watchPipe = false;
        const Step step = NextStep(watchPipe);
        if (step == Step::Exit)
            break;
        if (step == Step::CallBack) {
            m_pCallback->ReadNotification(m_Owner);
            continue;
        }

        pollfd fds[2] = {{m_WakeFds[0], POLLIN, 0}, {m_iFd, POLLIN, 0}};
        if (poll(fds, watchPipe ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            FatalWaitError("poll");
        }
        if ((fds[0].revents & POLLIN) != 0) {
            char wake;
            while (read(m_WakeFds[0], &wake, 1) == 1) {
            }
        }
        // Data waiting, or the pipe broke: either way a read tells which.
        if (watchPipe && fds[1].revents != 0)
            ReadPipe();
    }
}

void ReadNotifier::Thread::ReadPipe()
{
    uint8_t* target;
    size_t size;
    bool direct;
    {
        std::lock_guard lock(m_Mutex);
        direct = m_pDirectBuf != nullptr && !m_bDirectDone && !HasBytes();
        if (direct) {
            target = static_cast<uint8_t*>(m_pDirectBuf);
            size = static_cast<size_t>(m_iDirectSize);
            m_bDirectInService = true;
        } else {
            target = m_pBuffer.get() + m_iEnd;
            size = kBufferBytes - m_iEnd;
        }
    }
    ssize_t got;
    do
        got = read(m_iFd, target, size);
    while (got < 0 && errno == EINTR);
    const int error = got < 0 ? errno : (got == 0 ? EPIPE : 0); // 0 bytes: the writing side has closed

    {
        std::lock_guard lock(m_Mutex);
        if (got < 0 && error == EAGAIN) {
            // Nothing after all; the direct read waits on.
            m_bDirectInService = false;
            return;
        }
        if (got <= 0)
            m_iEndError = error;
        if (direct) {
            m_bDirectInService = false;
            m_bDirectDone = true;
            m_iDirectResult = got > 0 ? static_cast<int>(got) : -1;
            m_iDirectError = error;
        } else if (got > 0) {
            m_iEnd += static_cast<size_t>(got);
        }
    }
    // After the lock is left, so that the caller it wakes does not wait for it.
    m_Arrived.notify_all();
}
