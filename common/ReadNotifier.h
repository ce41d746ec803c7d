// ReadNotifier: the one thread that performs every read of a pipe's read end. It can tell that
// data is waiting (Notify arms one ReadNotification for the next arrival of data, or for the pipe
// breaking) and read with a time-out on behalf of another thread. Requests are served strictly one
// at a time and are synchronous for the caller.
//
// Threading: Notify and Read are called from one owner thread at a time; ReadNotification runs on
// the notifier's thread and must only signal (set a flag, post a message), never call the notifier.
#pragma once

#include <memory>

#include "common/PipeHandle.h"

class ReadNotifier {
public:
    class Callback {
    public:
        virtual ~Callback() = default;
        virtual void ReadNotification(ReadNotifier& notifier) = 0;
    };

    enum Action {
        ACTION_EXIT = 0,
        ACTION_NOTIFY = 1,
        ACTION_READ = 2,
        ACTION_NONE = 3,
    };

    // The pipe end stays the caller's: it must outlive the notifier and is not closed by it.
    ReadNotifier(PipeHandle pipe, std::unique_ptr<Callback> callback);
    ~ReadNotifier();
    ReadNotifier(const ReadNotifier&) = delete;
    ReadNotifier& operator=(const ReadNotifier&) = delete;

    void Notify();
    // One read of up to n bytes. Returns the bytes read, or −1 with LastSystemError() set:
    // kSystemErrorTimedOut when nothing arrived within timeoutMs (−1 = no limit),
    // kSystemErrorBrokenPipe when the writing side has closed.
    // n = 0 returns 0 at once.
    int Read(void* buffer, int n, int timeoutMs);

private:
    class Thread; // the platform's side: the thread, its wake-up and its waits
    std::unique_ptr<Thread> m_pThread;
};
