#include "common/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/Diagnostics.h"

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler needs, prepared by InstallCrashHandler. One crash handler per process.
struct CrashState {
    char product[64] = "";
    char tempFolder[PATH_MAX] = ""; // where the product's folder is created
    bool pathFits = false;
    long utcOffsetSeconds = 0; // local time = UTC + offset, taken when installed
    char messageHead[160] = "";
    char messageTail[64] = "";
    // Where the dump is, since nothing here can open the folder for the user; empty when unusable.
    char folderLine[PATH_MAX + 96] = "";
};

CrashState gCrash;
std::atomic<bool> gHandling{false};
sigjmp_buf gRecover;
alignas(16) char gAltStack[128 * 1024];

size_t Length(const char* s) { return std::strlen(s); }

void WriteAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        data += w;
        n -= static_cast<size_t>(w);
    }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, Length(text)); }

// Decimal or hexadecimal without the C library's formatting (not async-signal-safe).
void WriteNumber(int fd, uint64_t value, unsigned base)
{
    char digits[24];
    size_t i = sizeof(digits);
    do {
        digits[--i] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && i > 0);
    WriteAll(fd, digits + i, sizeof(digits) - i);
}

void CopyInto(int fd, const char* path)
{
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        WriteAll(fd, buffer, static_cast<size_t>(n));
    }
    close(in);
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

bool DebuggerAttached()
{
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char status[4096];
    size_t length = 0;
    for (;;) {
        const ssize_t n = read(fd, status + length, sizeof(status) - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += static_cast<size_t>(n);
        if (length == sizeof(status))
            break;
    }
    close(fd);
    return StatusShowsTracer(status, length);
}

// The product's folder under the temporary folder, opened without following a link and used only
// when it is a directory of ours that no one else may enter. −1 when it cannot be used.
int OpenDumpFolder()
{
    const int temp = open(gCrash.tempFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temp < 0)
        return -1;
    const bool created = mkdirat(temp, gCrash.product, 0700) == 0;
    const int folder = openat(temp, gCrash.product, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(temp);
    if (folder < 0)
        return -1;
    if (created)
        fchmod(folder, 0700); // the umask may have taken owner bits away
    struct stat info;
    if (fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 07777) != 0700) {
        close(folder);
        return -1;
    }
    return folder;
}

void WriteReport(int fd, const CrashInfo& crash)
{
    WriteText(fd, gCrash.product);
    WriteText(fd, " crash report\nSignal: ");
    WriteNumber(fd, static_cast<uint64_t>(crash.iSignal), 10);
    WriteText(fd, " (");
    WriteText(fd, SignalName(crash.iSignal));
    WriteText(fd, ")\nFault address: 0x");
    WriteNumber(fd, reinterpret_cast<uintptr_t>(crash.pAddress), 16);
    WriteText(fd, "\nProcess: ");
    WriteNumber(fd, static_cast<uint64_t>(getpid()), 10);
    WriteText(fd, "\n\nBacktrace:\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    WriteText(fd, "\nMemory map:\n");
    CopyInto(fd, "/proc/self/maps");
}

void RecoverFromNestedFault(int) { siglongjmp(gRecover, 1); }

void RestoreDefaultAndRaise(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kFaultSignals)
        sigaction(s, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal); // not reached: the default action of every fault signal ends the process
}

void CrashSignalHandler(int signal, siginfo_t* info, void*)
{
    if (gHandling.exchange(true)) {
        // Another thread is writing the report; give it time, then end the process ourselves.
        for (int i = 0; i < 100; ++i) {
            const timespec pause = {0, 100 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        RestoreDefaultAndRaise(signal);
    }
    if (!DebuggerAttached()) {
        CrashInfo crash;
        crash.iSignal = signal;
        crash.pAddress = info ? info->si_addr : nullptr;
        WriteCrashDump(crash);
    }
    RestoreDefaultAndRaise(signal);
}

} // namespace

bool StatusShowsTracer(const char* status, size_t length)
{
    static const char kKey[] = "TracerPid:";
    const size_t keyLength = sizeof(kKey) - 1;
    for (size_t i = 0; i + keyLength <= length; ++i) {
        if ((i == 0 || status[i - 1] == '\n') && std::memcmp(status + i, kKey, keyLength) == 0) {
            for (size_t j = i + keyLength; j < length && status[j] != '\n'; ++j) {
                if (status[j] >= '1' && status[j] <= '9')
                    return true;
            }
            return false;
        }
    }
    return false;
}

void WriteCrashDump(const CrashInfo& crash)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char name[kCrashDumpNameSize];
    FormatCrashDumpName(CivilFromSeconds(static_cast<int64_t>(now.tv_sec) + gCrash.utcOffsetSeconds), name);

    // A fault while the report is written leaves the report unfinished and goes on with the
    // message; it never loops, as the recovery handler resets itself after one use.
    struct sigaction recover;
    std::memset(&recover, 0, sizeof(recover));
    recover.sa_handler = RecoverFromNestedFault;
    recover.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&recover.sa_mask);
    for (int s : kFaultSignals)
        sigaction(s, &recover, nullptr);
    sigset_t faults;
    sigemptyset(&faults);
    for (int s : kFaultSignals)
        sigaddset(&faults, s);
    sigprocmask(SIG_UNBLOCK, &faults, nullptr);

    if (gCrash.pathFits && sigsetjmp(gRecover, 1) == 0) {
        const int folder = OpenDumpFolder();
        if (folder >= 0) {
            const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            close(folder);
            if (fd >= 0) {
                WriteReport(fd, crash);
                close(fd);
            }
        }
    }

    WriteText(STDERR_FILENO, gCrash.messageHead);
    WriteText(STDERR_FILENO, name);
    WriteText(STDERR_FILENO, gCrash.messageTail);
    WriteText(STDERR_FILENO, gCrash.folderLine);
}

bool InstallCrashHandler(const char* productName)
{
    // Prepared here because the handler may not allocate or format.
    std::strncpy(gCrash.product, productName, sizeof(gCrash.product) - 1);
    std::strcat(std::strcpy(gCrash.messageHead, gCrash.product), " has crashed.  A crash dump has been created:\n\n");
    std::strcpy(gCrash.messageTail, "\n\nThe application will exit.\n");

    const char* temp = std::getenv("TMPDIR");
    if (!temp || !*temp)
        temp = "/tmp";
    // Folder, slash, product, slash, file name: refuse rather than cut a path that does not fit.
    gCrash.pathFits = Length(temp) + 1 + Length(gCrash.product) + 1 + kCrashDumpNameSize <= sizeof(gCrash.tempFolder);
    gCrash.folderLine[0] = '\0';
    if (gCrash.pathFits) {
        std::strcpy(gCrash.tempFolder, temp);
        std::snprintf(gCrash.folderLine, sizeof(gCrash.folderLine), "The crash dump is in the folder %s/%s.\n", temp,
                      gCrash.product);
    } else
        Log("Crash handler: the temporary folder's path is too long; no crash dump will be written\n");

    const time_t now = time(nullptr);
    struct tm local;
    gCrash.utcOffsetSeconds = localtime_r(&now, &local) ? local.tm_gmtoff : 0;

    // The first backtrace loads the unwinder, which allocates: do it now, not in the handler.
    void* frame[1];
    backtrace(frame, 1);

    stack_t stack;
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof(gAltStack);
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = CrashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : kFaultSignals)
        sigaddset(&action.sa_mask, s);
    for (int s : kFaultSignals)
        sigaction(s, &action, nullptr);
    return gCrash.pathFits;
}
