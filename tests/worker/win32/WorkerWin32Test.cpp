// What only the Windows worker start shows: the program's own command line check, the named pipes,
// two workers of one process at once, and that the worker inherits no handle but its pipe ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/CImg.h"
#include "common/Helpers.h"
#include "worker/AlgorithmRemote.h"

namespace {

// A file in the temporary folder, deleted with the object.
struct TemporaryFile {
    std::string path;
    explicit TemporaryFile(const char* name)
    {
        static int count = 0;
        char folder[MAX_PATH];
        GetTempPathA(sizeof(folder), folder);
        path = std::string(folder) + name + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
    }
    ~TemporaryFile() { DeleteFileA(path.c_str()); }
};

struct Outcome {
    DWORD exitCode = 0;
    std::string errorText;
};

// Runs the worker program with the given arguments, its standard error into a file.
Outcome RunWorker(const std::string& arguments)
{
    TemporaryFile errors("worker-stderr-");
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    const HANDLE file = CreateFileA(errors.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = file;
    std::string commandLine = "Calmora-helper.exe" + arguments;
    PROCESS_INFORMATION process{};
    Outcome outcome;
    if (!CreateProcessA(CALMORA_HELPER_PATH, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        ADD_FAILURE() << "CreateProcess " << GetLastError();
        CloseHandle(file);
        return outcome;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[1024];
    DWORD n = 0;
    ReadFile(file, buffer, sizeof(buffer), &n, nullptr);
    outcome.errorText.assign(buffer, n);
    CloseHandle(file);
    return outcome;
}

bool RunsToTheEnd(AlgorithmRemote& remote, std::vector<uint8_t>& pixels)
{
    CImg image;
    image.Wrap(pixels.data(), 8, 4, 1, 3, 24);
    remote.SetImage(image);
    remote.Run();
    for (int i = 0; i < 3000 && !remote.IsDone(); ++i) {
        Sleep(10);
        remote.UpdateState();
    }
    std::string error;
    const bool failed = remote.GetError(error);
    EXPECT_FALSE(failed) << error;
    return remote.IsFinished() && !failed;
}

} // namespace

TEST(WorkerWindows, StartedOtherwiseThanWithServerItSaysSoAndExitsWithOne)
{
    for (const char* arguments : {"", " --serve", " --server extra"}) {
        const Outcome outcome = RunWorker(arguments);
        EXPECT_EQ(outcome.exitCode, 1u) << '"' << arguments << '"';
        // Standard error is in text mode, as every console program's.
        EXPECT_EQ(outcome.errorText, "This program is invoked automatically and should not be run directly.\r\n")
            << '"' << arguments << '"';
    }
}

TEST(WorkerWindows, PipesAreNamedForTheClientsProcessAndTwoWorkersMayRunAtOnce)
{
    const std::string pid = std::to_string(GetCurrentProcessId());
    const std::string commands = "\\\\.\\pipe\\stdin-" + pid;
    const std::string responses = "\\\\.\\pipe\\stdout-" + pid;
    EXPECT_FALSE(WaitNamedPipeA(commands.c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    std::vector<uint8_t> first(8 * 4 * 3, 40), second(8 * 4 * 3, 200);
    AlgorithmRemote a(CALMORA_HELPER_PATH);
    ASSERT_TRUE(RunsToTheEnd(a, first));
    // Its one instance is taken by the worker: the name exists, and nobody else may connect.
    for (const std::string& name : {commands, responses}) {
        const HANDLE intruder = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                            nullptr);
        EXPECT_EQ(intruder, INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY)) << name;
    }

    AlgorithmRemote b(CALMORA_HELPER_PATH);
    ASSERT_TRUE(RunsToTheEnd(b, second));
    EXPECT_NE(a.WorkerProcessId(), b.WorkerProcessId());
    ASSERT_TRUE(RunsToTheEnd(a, first));
}

TEST(WorkerWindows, TheWorkerInheritsNoHandleButItsPipeEnds)
{
    TemporaryFile probe("inherit-probe-");
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    const HANDLE file = CreateFileA(probe.path.c_str(), GENERIC_WRITE, 0, &inheritable, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string name = probe.path.substr(probe.path.find_last_of('\\') + 1);
    SetEnvironmentVariableA("FAKE_WORKER_PROBE_HANDLE",
                            (std::to_string(reinterpret_cast<intptr_t>(file)) + "|" + name).c_str());
    {
        AlgorithmRemote remote(FAKE_WORKER_PATH);
        std::vector<uint8_t> pixels(8 * 4 * 3, 50);
        ASSERT_TRUE(RunsToTheEnd(remote, pixels));
        EXPECT_EQ(remote.Progress(), 1.0f) << "the worker holds the host's inheritable handle";
    }
    SetEnvironmentVariableA("FAKE_WORKER_PROBE_HANDLE", nullptr);
    CloseHandle(file);
}
