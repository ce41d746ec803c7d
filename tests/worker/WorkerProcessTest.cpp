#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "worker/WorkerProcess.h"

namespace {

std::vector<int> DescriptorsOf(int pid)
{
    std::vector<int> fds;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                fds.push_back(std::atoi(entry->d_name));
        }
        closedir(dir);
    }
    std::sort(fds.begin(), fds.end());
    return fds;
}

} // namespace

// A host descriptor left without close-on-exec stays out of the worker: the pipe's reader sees
// its end as soon as the host closes its write end.
TEST(WorkerProcess, TheChildHoldsOnlyItsPipesAndStandardError)
{
    int hostPipe[2];
    ASSERT_EQ(pipe(hostPipe), 0); // inheritable on purpose
    std::string error;
    const std::unique_ptr<WorkerProcess> process = WorkerProcess::Start(STALLING_WORKER_PATH, true, error);
    ASSERT_TRUE(process) << error;

    // A just-started child may hold a descriptor of its own for a moment (a sanitizer's runtime
    // reads its maps at start-up); an inherited one would stay, so wait for the list to settle.
    const std::vector<int> expected{0, 1, 2};
    std::vector<int> held = DescriptorsOf(process->ProcessId());
    for (int i = 0; i < 500 && held != expected; ++i) {
        usleep(10000);
        held = DescriptorsOf(process->ProcessId());
    }
    EXPECT_EQ(held, expected);
    close(hostPipe[1]);
    pollfd p = {hostPipe[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    close(hostPipe[0]);
}
