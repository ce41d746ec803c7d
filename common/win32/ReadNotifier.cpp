// The notifier on Win32: the pipe end is opened for overlapped input/output. An armed notifier
// keeps a zero-byte read outstanding; it completes when data arrives (consuming nothing) or when
// the writer closes, and the thread waits for it and for requests at once.
#include "common/ReadNotifier.h"

#include <windows.h>

#include <cstdlib>

#include "common/Assert.h"
#include "common/Diagnostics.h"
#include "common/Helpers.h"
#include "common/SystemErrorText.h"
#include "common/win32/Handle.h"

namespace {

[[noreturn]] void FatalWaitError(const char* format)
{
    const DWORD error = GetLastError();
    UserMessage(format, static_cast<int>(error), SystemErrorText(static_cast<int>(error)).c_str());
    std::abort();
}

} // namespace

class ReadNotifier::Thread {
public:
    Thread(ReadNotifier& owner, HANDLE pipe, std::unique_ptr<Callback> callback)
        : m_Owner(owner), m_hPipe(pipe), m_pCallback(std::move(callback))
    {
        CALMORA_ASSERT(m_pCallback != nullptr);
        m_hOverlappedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_hRequestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_hDoneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!m_hOverlappedEvent || !m_hRequestEvent || !m_hDoneEvent)
            FatalWaitError("CreateEvent error: %i %s\n");
        m_Overlapped.hEvent = m_hOverlappedEvent;
        m_hThreadHandle = CreateThread(nullptr, 0, &Thread::Entry, this, 0, nullptr);
        CALMORA_ASSERT(m_hThreadHandle != nullptr);
    }

    ~Thread()
    {
        Perform(ACTION_EXIT);
        WaitForSingleObject(m_hThreadHandle, INFINITE);
        CloseHandle(m_hThreadHandle);
        CloseHandle(m_hOverlappedEvent);
        CloseHandle(m_hRequestEvent);
        CloseHandle(m_hDoneEvent);
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    int Read(void* buffer, int n, int timeoutMs)
    {
        if (n == 0)
            return 0;
        CALMORA_ASSERT(m_pReadRequestBuf == nullptr);
        m_pReadRequestBuf = buffer;
        m_iReadRequestSize = n;
        m_iReadTimeout = timeoutMs;
        m_iReadError = 0;
        Perform(ACTION_READ);
        const int result = m_iReadRequestSize;
        m_pReadRequestBuf = nullptr;
        if (result <= 0) {
            SetLastError(static_cast<DWORD>(m_iReadError));
            return -1;
        }
        return result;
    }

    // The events order the hand-over: what the caller stored before setting the request event is
    // seen by the thread, and what the thread stored before setting the done event by the caller.
    void Perform(Action action)
    {
        CALMORA_ASSERT(m_Action == ACTION_NONE);
        m_Action = action;
        SetEvent(m_hRequestEvent);
        WaitForSingleObject(m_hDoneEvent, INFINITE);
        CALMORA_ASSERT(m_Action == ACTION_NONE);
    }

private:
    static DWORD WINAPI Entry(void* self)
    {
        static_cast<Thread*>(self)->ThreadMain();
        return 0;
    }

    void ThreadMain();
    void ThreadBeginOverlapped();
    void ServeRead();
    // Completes the finished zero-byte read.
    void CompleteZeroByteRead()
    {
        DWORD bytes = 0;
        if (!GetOverlappedResult(m_hPipe, &m_Overlapped, &bytes, FALSE)) {
            const DWORD error = GetLastError();
            // A broken pipe is what an armed notifier reports as an arrival; anything else is news.
            if (error != ERROR_BROKEN_PIPE)
                Log("GetOverlappedResult error %i %s\n", static_cast<int>(error),
                    SystemErrorText(static_cast<int>(error)).c_str());
        }
        m_bReadPending = false;
        ResetEvent(m_hOverlappedEvent);
    }

    ReadNotifier& m_Owner;
    HANDLE m_hPipe;
    std::unique_ptr<Callback> m_pCallback;
    OVERLAPPED m_Overlapped{};
    HANDLE m_hOverlappedEvent = nullptr;
    HANDLE m_hRequestEvent = nullptr;
    HANDLE m_hDoneEvent = nullptr;
    HANDLE m_hThreadHandle = nullptr;

    volatile Action m_Action = ACTION_NONE;
    void* m_pReadRequestBuf = nullptr;
    int m_iReadRequestSize = 0;
    int m_iReadTimeout = -1;
    int m_iReadError = 0;

    // Notifier thread only.
    bool m_bReadPending = false;
    bool m_bNotifyPending = false;
};

ReadNotifier::ReadNotifier(PipeHandle pipe, std::unique_ptr<Callback> callback)
    : m_pThread(std::make_unique<Thread>(*this, HandleOf(pipe), std::move(callback)))
{
}

ReadNotifier::~ReadNotifier() = default;

void ReadNotifier::Notify() { m_pThread->Perform(ACTION_NOTIFY); }

int ReadNotifier::Read(void* buffer, int n, int timeoutMs) { return m_pThread->Read(buffer, n, timeoutMs); }

void ReadNotifier::Thread::ThreadMain()
{
    SetThreadName("ReadNotifier");
    for (;;) {
        if (m_bNotifyPending) {
            m_bNotifyPending = false;
            m_pCallback->ReadNotification(m_Owner);
            continue;
        }
        const HANDLE events[2] = {m_hRequestEvent, m_hOverlappedEvent};
        const DWORD count = m_bReadPending ? 2 : 1;
        const DWORD waited = WaitForMultipleObjects(count, events, FALSE, INFINITE);
        if (waited == WAIT_FAILED)
            FatalWaitError("WaitForMultipleObjects error: %i %s");
        if (waited == WAIT_OBJECT_0 + 1) {
            CompleteZeroByteRead();
            m_bNotifyPending = true;
            continue;
        }
        CALMORA_ASSERT(waited == WAIT_OBJECT_0);

        const Action action = m_Action;
        if (action == ACTION_NOTIFY)
            ThreadBeginOverlapped();
        else if (action == ACTION_READ)
            ServeRead();
        m_Action = ACTION_NONE;
        SetEvent(m_hDoneEvent);
        if (action == ACTION_EXIT)
            break;
    }
    if (m_bReadPending) {
        CancelIo(m_hPipe);
        const DWORD waited = WaitForSingleObject(m_hOverlappedEvent, INFINITE);
        CALMORA_ASSERT(waited == WAIT_OBJECT_0);
        DWORD bytes = 0;
        GetOverlappedResult(m_hPipe, &m_Overlapped, &bytes, FALSE);
        m_bReadPending = false;
    }
}

void ReadNotifier::Thread::ThreadBeginOverlapped()
{
    if (m_bReadPending)
        return; // a second Notify while armed arms nothing more
    static char none;
    if (ReadFile(m_hPipe, &none, 0, nullptr, &m_Overlapped)) {
        m_bNotifyPending = true;
        ResetEvent(m_hOverlappedEvent);
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        m_bReadPending = true;
    } else if (error == ERROR_BROKEN_PIPE) {
        m_bNotifyPending = true; // the writer has gone: the next read tells the owner
    } else {
        Log("ThreadBeginOverlapped error %i %s\n", static_cast<int>(error),
            SystemErrorText(static_cast<int>(error)).c_str());
    }
}

void ReadNotifier::Thread::ServeRead()
{
    const DWORD timeout = m_iReadTimeout < 0 ? INFINITE : static_cast<DWORD>(m_iReadTimeout);
    if (m_bReadPending) {
        if (WaitForSingleObject(m_hOverlappedEvent, timeout) == WAIT_TIMEOUT) {
            m_iReadRequestSize = 0;
            m_iReadError = WAIT_TIMEOUT;
            return;
        }
        CompleteZeroByteRead();
    }
    DWORD bytes = 0;
    if (ReadFile(m_hPipe, m_pReadRequestBuf, static_cast<DWORD>(m_iReadRequestSize), &bytes, &m_Overlapped)) {
        m_iReadRequestSize = static_cast<int>(bytes);
        m_iReadError = 0;
        ResetEvent(m_hOverlappedEvent);
        return;
    }
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        m_iReadRequestSize = 0;
        m_iReadError = static_cast<int>(error);
        return;
    }
    if (WaitForSingleObject(m_hOverlappedEvent, timeout) == WAIT_TIMEOUT)
        CancelIo(m_hPipe);
    if (GetOverlappedResult(m_hPipe, &m_Overlapped, &bytes, TRUE)) {
        m_iReadRequestSize = static_cast<int>(bytes);
        m_iReadError = 0;
    } else {
        error = GetLastError();
        m_iReadRequestSize = 0;
        m_iReadError = static_cast<int>(error == ERROR_OPERATION_ABORTED ? WAIT_TIMEOUT : error);
    }
    ResetEvent(m_hOverlappedEvent);
}
