#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "worker/Protocol.h"

extern char** environ;

namespace {

struct Started {
    pid_t pid = -1;
    int commandFd = -1;  // our end of its standard input
    int responseFd = -1; // our end of its standard output
    int errorFd = -1;    // our end of its standard error
};

Started Start(const std::vector<std::string>& arguments)
{
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv{const_cast<char*>("Calmora-helper.bin")};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Started s;
    EXPECT_EQ(posix_spawn(&s.pid, CALMORA_HELPER_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    s.commandFd = in[1];
    s.responseFd = out[0];
    s.errorFd = err[0];
    return s;
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

int ExitCode(pid_t pid)
{
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(WorkerCommandLine, RefusesToRunWithoutTheServerArgument)
{
    const std::vector<std::vector<std::string>> cases = {{}, {"--client"}, {"--server", "extra"}};
    for (const auto& arguments : cases) {
        Started s = Start(arguments);
        close(s.commandFd);
        EXPECT_EQ(ReadAll(s.errorFd), "This program is invoked automatically and should not be run directly.\n");
        EXPECT_EQ(ReadAll(s.responseFd), "");
        EXPECT_EQ(ExitCode(s.pid), 1) << arguments.size();
    }
}

// The client's end of the command stream closing is how the worker learns that the client has
// gone. Its log lines go to standard error only: the response stream carries nothing but responses.
TEST(WorkerCommandLine, EndsWithCodeOneWhenTheClientGoes)
{
    Started s = Start({"--server"});
    // One real exchange first, so the loop is running.
    const int32_t reset = worker::CMD_RESET;
    ASSERT_EQ(write(s.commandFd, &reset, 4), 4);
    pollfd p = {s.responseFd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    close(s.commandFd);

    const std::string responses = ReadAll(s.responseFd);
    worker::MemorySource in(responses.data(), responses.size());
    EXPECT_TRUE(worker::ReadResponse(in, worker::CMD_RESET).ok);
    EXPECT_EQ(in.Remaining(), 0u);
    const std::string diagnostics = ReadAll(s.errorFd);
    EXPECT_NE(diagnostics.find("Worker: starting\n"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("Error reading from control pipe: 32 Broken pipe\n"), std::string::npos) << diagnostics;
    EXPECT_EQ(ExitCode(s.pid), 1);
}

// A 16-bit source whose rows would start between two samples is refused before any pixel is read,
// with the field named in a RESP_ERROR of the documented form; then the worker ends.
TEST(WorkerCommandLine, AStrideBetweenSamplesIsRefusedWithTheFieldNamed)
{
    Started s = Start({"--server"});
    std::vector<uint8_t> command(4 + 72, 0);
    command[0] = worker::CMD_START;
    for (int32_t field : {2, 1, 13, 2, 3}) {
        const auto* p = reinterpret_cast<const uint8_t*>(&field);
        command.insert(command.end(), p, p + 4);
    }
    ASSERT_EQ(write(s.commandFd, command.data(), command.size()), static_cast<ssize_t>(command.size()));

    const std::string text = "CMD_START: source stride 13 is not a multiple of 2 bytes per sample";
    std::string expected;
    for (int32_t value :
         {4, worker::RESP_ERROR, 4, static_cast<int32_t>(text.size()), static_cast<int32_t>(text.size())})
        expected.append(reinterpret_cast<const char*>(&value), 4);
    expected += text;
    pollfd p = {s.responseFd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1) << "no answer";
    close(s.commandFd);
    EXPECT_EQ(ReadAll(s.responseFd), expected);
    ReadAll(s.errorFd);
    EXPECT_EQ(ExitCode(s.pid), 0);
}
