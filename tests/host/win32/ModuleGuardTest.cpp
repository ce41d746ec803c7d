// Acutix's module guard in a host of its own (faulting_host.exe): a fault in the plug-in's code
// during a call writes the dump into %TEMP%\Acutix\, names it, and ends the host; a fault in the
// host's own code during the same call is left to the host.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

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

// Ends what the process started and left running (the guard opens the dump's folder in a window).
void EndDescendants(DWORD ancestor)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    std::vector<PROCESSENTRY32> processes;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        processes.push_back(entry);
    CloseHandle(snapshot);
    std::set<DWORD> family{ancestor};
    for (bool grown = true; grown;) {
        grown = false;
        for (const PROCESSENTRY32& p : processes)
            if (family.count(p.th32ParentProcessID) && family.insert(p.th32ProcessID).second)
                grown = true;
    }
    family.erase(ancestor);
    for (const DWORD id : family)
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
            TerminateProcess(process, 1);
            CloseHandle(process);
        }
}

struct Outcome {
    DWORD exitCode = 0;
    std::string errorText;
};

// Runs the faulting host on Acutix with TMP and TEMP naming folder, its standard error into a file.
Outcome RunFaultingHost(const std::string& folder, const char* fault)
{
    const std::string errors = folder + "stderr.txt";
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
    std::string commandLine = std::string("faulting_host \"") + ACUTIX_PLUGIN_PATH + "\" " + fault;
    PROCESS_INFORMATION process{};
    Outcome outcome;
    const BOOL started = CreateProcessA(FAULTING_HOST_PATH, commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableA("TMP", nullptr);
    SetEnvironmentVariableA("TEMP", nullptr);
    if (!started) {
        ADD_FAILURE() << "CreateProcess " << GetLastError();
        CloseHandle(file);
        return outcome;
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    EndDescendants(process.dwProcessId);
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD n = 0;
    ReadFile(file, buffer, sizeof(buffer), &n, nullptr);
    outcome.errorText.assign(buffer, n);
    CloseHandle(file);
    DeleteFileA(errors.c_str());
    return outcome;
}

} // namespace

TEST(AcutixModuleGuard, AFaultInThePluginEndsTheHostWithADumpAndOneInTheHostIsLeftToIt)
{
    char base[MAX_PATH];
    GetTempPathA(sizeof(base), base);
    const std::string temp = std::string(base) + "module-guard-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(temp.c_str(), nullptr);
    const std::string dumps = temp + "Acutix\\";

    // The plug-in's copy of the image faults (inside the C runtime's memcpy, called from its code).
    const Outcome plugin = RunFaultingHost(temp, "plugin");
    EXPECT_EQ(plugin.exitCode, 0u) << "the guard ends the host itself\n" << plugin.errorText;
    const std::vector<std::string> written = FilesIn(dumps);
    ASSERT_EQ(written.size(), 1u) << plugin.errorText;
    std::ifstream dump(dumps + written[0], std::ios::binary);
    char magic[4] = {};
    dump.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "MDMP");
    dump.close();
    EXPECT_NE(plugin.errorText.find("Acutix has crashed."), std::string::npos) << plugin.errorText;
    EXPECT_NE(plugin.errorText.find(written[0]), std::string::npos) << plugin.errorText;
    RemoveFolder(dumps);

    // The host's own callback faults while the plug-in's guard is installed: not the guard's.
    const Outcome host = RunFaultingHost(temp, "host");
    EXPECT_NE(host.exitCode, 0u) << host.errorText;
    EXPECT_NE(host.exitCode, 3u) << "the call returned";
    EXPECT_TRUE(FilesIn(dumps).empty());
    EXPECT_EQ(host.errorText.find("Acutix has crashed."), std::string::npos) << host.errorText;
    RemoveFolder(dumps);
    RemoveFolder(temp);
}
