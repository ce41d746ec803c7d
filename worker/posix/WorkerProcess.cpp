#include "worker/WorkerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/Helpers.h"
#include "common/SystemErrorText.h"
#include "common/posix/Descriptor.h"

extern char** environ;

namespace {

// Pipe capacity: a large image goes through in fewer, larger writes.
constexpr int kPipeBytes = 1 << 20;

// Our ends of a pipe must not sit on 0, 1 or 2 (a host may have closed them): dup2 onto the same
// number in the child would keep close-on-exec set.
int AboveStandardStreams(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(fd);
    errno = error;
    return moved;
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe()
    {
        CloseIfOpen(read);
        CloseIfOpen(write);
    }
    bool Create()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = AboveStandardStreams(fds[0]);
        write = AboveStandardStreams(fds[1]);
        if (read < 0 || write < 0)
            return false;
        fcntl(write, F_SETPIPE_SZ, kPipeBytes); // best effort: the default size works, only slower
        return true;
    }
};

class PosixWorkerProcess : public WorkerProcess {
public:
    PosixWorkerProcess(pid_t pid, int commandFd, int responseFd);
    ~PosixWorkerProcess() override;
    PosixWorkerProcess(const PosixWorkerProcess&) = delete;
    PosixWorkerProcess& operator=(const PosixWorkerProcess&) = delete;

    PipeHandle CommandPipe() const override { return HandleOf(m_iCommandFd); }
    PipeHandle ResponsePipe() const override { return HandleOf(m_iResponseFd); }
    int ProcessId() const override { return m_iPid; }
    bool HasEnded() override { return WaitForExit(0); }
    bool WaitForExit(int timeoutMs) override;
    // SIGKILL through the process descriptor, so a reaped id is never signalled.
    bool Terminate() override;

private:
    bool Reap(bool wait);

    pid_t m_iPid;
    int m_iPidFd;
    bool m_bReaped = false;
    int m_iCommandFd;
    int m_iResponseFd;
};

} // namespace

const char* WorkerProgramName() { return "Calmora-helper.bin"; }

std::unique_ptr<WorkerProcess> WorkerProcess::Start(const std::string& path, bool shareDiagnostics, std::string& error)
{
    Pipe commands;
    Pipe responses;
    if (!commands.Create() || !responses.Create() || fcntl(commands.write, F_SETFL, O_NONBLOCK) != 0) {
        error = StringPrintf("CreatePipes failed: %s", SystemErrorText(errno).c_str());
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, commands.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, responses.write, STDOUT_FILENO);
    if (!shareDiagnostics)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Ours are close-on-exec, but a host may hold descriptors that are not: a pipe whose write end
    // the worker kept would never see its end while the worker lives.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The worker starts with no signal blocked or ignored that the host happened to have, and in a
    // process group of its own, so a terminal's Ctrl-C cancels through the host instead of killing it.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    char argument0[] = "Calmora-helper.bin";
    char argument1[] = "--server";
    char* argv[] = {argument0, argument1, nullptr};
    pid_t pid = -1;
    const int spawnError = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        error = StringPrintf("CreateProcess failed: %s", SystemErrorText(spawnError).c_str());
        return nullptr;
    }

    auto process = std::make_unique<PosixWorkerProcess>(pid, commands.write, responses.read);
    commands.write = -1;
    responses.read = -1;
    return process; // the worker's ends close with the two Pipe objects
}

PosixWorkerProcess::PosixWorkerProcess(pid_t pid, int commandFd, int responseFd)
    : m_iPid(pid),
      // Close-on-exec by itself; −1 on kernels without process descriptors.
      m_iPidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))), m_iCommandFd(commandFd), m_iResponseFd(responseFd)
{
}

PosixWorkerProcess::~PosixWorkerProcess()
{
    if (!HasEnded()) {
        Terminate();
        WaitForExit(-1);
    }
    CloseIfOpen(m_iPidFd);
    CloseIfOpen(m_iCommandFd);
    CloseIfOpen(m_iResponseFd);
}

bool PosixWorkerProcess::Reap(bool wait)
{
    if (m_bReaped)
        return true;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(m_iPid, &status, wait ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == m_iPid) {
        m_bReaped = true;
    } else if (got < 0 && errno == ECHILD) {
        m_bReaped = true; // reaped behind our back (the host ignores SIGCHLD); it has ended all the same
    }
    return m_bReaped;
}

bool PosixWorkerProcess::WaitForExit(int timeoutMs)
{
    if (m_bReaped)
        return true;
    if (m_iPidFd < 0) {
        // Without a process descriptor: poll the child's state.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (Reap(timeoutMs < 0))
                return true;
            if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
                return false;
            usleep(10 * 1000);
        }
    }
    pollfd p = {m_iPidFd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    return Reap(true);
}

bool PosixWorkerProcess::Terminate()
{
    if (m_bReaped)
        return true;
    if (m_iPidFd >= 0)
        return syscall(SYS_pidfd_send_signal, m_iPidFd, SIGKILL, nullptr, 0) == 0 || errno == ESRCH;
    // Not reaped yet, so the id still names our child (a zombie keeps it).
    return kill(m_iPid, SIGKILL) == 0;
}
