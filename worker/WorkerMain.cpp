// Calmora-helper: started only by the Calmora plug-in, with "--server", its standard input the
// command stream and its standard output the response stream. Its standard error is the plug-in's
// diagnostic stream.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/CrashHandler.h"
#include "common/Diagnostics.h"
#include "common/SystemErrorText.h"
#include "worker/Server.h"

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--server") != 0) {
        UserMessage("This program is invoked automatically and should not be run directly.\n");
        return 1;
    }
    InstallCrashHandler("Calmora");
    EnableDiagnostics(true);
    // A client that has gone shows up as a failed write (EPIPE), which ends the worker in order.
    signal(SIGPIPE, SIG_IGN);

    const int commandFd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int responseFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (commandFd < 0 || responseFd < 0) {
        UserMessage("Worker: cannot take over the pipes: %s\n", SystemErrorText(errno).c_str());
        return 1;
    }
    // Standard streams off the pipes: nothing printed, by us or a library, reaches the responses.
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        UserMessage("Worker: cannot move the standard streams off the pipes: %s\n", SystemErrorText(errno).c_str());
        return 1;
    }
    close(nothing);

    worker::RunServer(commandFd, responseFd);
    close(commandFd);
    close(responseFd);
    return 0;
}
