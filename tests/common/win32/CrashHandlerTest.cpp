// A crash writes a minidump into %TEMP%\<product>\YYYYMMDD-HHMMSS.dmp and names the file in the
// message; the process then ends by the fault.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    DWORD exitCode = 0;
    std::string errorText;
};

std::string MakeTemporaryFolder()
{
    char base[MAX_PATH];
    GetTempPathA(sizeof(base), base);
    const std::string folder = std::string(base) + "crash-test-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Runs the crashing program with TMP and TEMP naming folder, its standard error into a file.
Outcome Crash(const std::string& folder, const char* product)
{
    static int count = 0;
    const std::string errors = folder + "stderr-" + std::to_string(++count) + ".txt";
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    const HANDLE file = CreateFileA(errors.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    SetEnvironmentVariableA("TMP", folder.c_str());
    SetEnvironmentVariableA("TEMP", folder.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = file;
    std::string commandLine = std::string("CrashingProgram ") + product;
    PROCESS_INFORMATION process{};
    Outcome outcome;
    const BOOL started = CreateProcessA(CRASHING_PROGRAM_PATH, commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableA("TMP", nullptr);
    SetEnvironmentVariableA("TEMP", nullptr);
    if (!started) {
        ADD_FAILURE() << "CreateProcess " << GetLastError();
        CloseHandle(file);
        return outcome;
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD n = 0;
    ReadFile(file, buffer, sizeof(buffer), &n, nullptr);
    outcome.errorText.assign(buffer, n);
    CloseHandle(file);
    return outcome;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

void RemoveFolder(const std::string& folder)
{
    for (const std::string& name : FilesIn(folder))
        DeleteFileA((folder + name).c_str());
    RemoveDirectoryA(folder.c_str());
}

} // namespace

TEST(CrashHandler, WritesAMinidumpIntoTheProductsFolderAndNamesItInTheMessage)
{
    const std::string temp = MakeTemporaryFolder();
    for (const char* product : {"Calmora", "Acutix"}) {
        const Outcome outcome = Crash(temp, product);
        EXPECT_EQ(outcome.exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << product;

        const std::string folder = temp + product + "\\";
        const std::vector<std::string> dumps = FilesIn(folder);
        ASSERT_EQ(dumps.size(), 1u) << product;
        const std::string& name = dumps[0];
        // YYYYMMDD-HHMMSS.dmp
        ASSERT_EQ(name.size(), 19u) << name;
        EXPECT_EQ(name[8], '-') << name;
        EXPECT_EQ(name.substr(15), ".dmp") << name;
        std::ifstream dump(folder + name, std::ios::binary);
        char magic[4] = {};
        dump.read(magic, 4);
        EXPECT_EQ(std::string(magic, 4), "MDMP") << name;
        dump.close();

        const std::string message = std::string(product) + " has crashed.  A crash dump has been created:\n\n" + name +
                                    "\n\nThe application will exit.";
        EXPECT_NE(outcome.errorText.find(message.substr(0, message.find("\n\n"))), std::string::npos)
            << outcome.errorText;
        EXPECT_NE(outcome.errorText.find(name), std::string::npos) << outcome.errorText;
        RemoveFolder(folder);
    }
    RemoveFolder(temp);
}
