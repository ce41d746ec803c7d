// The test fixture's process on Windows: CreateProcess with the standard handles on files, a
// process group of its own, APPDATA as its configuration folder.
#include "../FilterhostProcess.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fixtures {
namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One argument as the C runtime splits a command line again.
std::wstring Quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Under Wine a file the ended process wrote may stay open a moment longer (seen on a loaded
// machine: a sharing violation right after the process had ended), so the removal is retried.
void RemoveWhenFree(const std::string& path)
{
    std::error_code error;
    for (int attempt = 0; attempt < 200 && !std::filesystem::remove(path, error) && error; ++attempt)
        Sleep(50);
}

std::wstring Wide(const std::string& text) { return std::filesystem::path(text).wstring(); }

HANDLE Inheritable(const std::string& path, bool write)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const HANDLE file = CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path + " for filterhost");
    return file;
}

} // namespace

FilterhostProcess::FilterhostProcess(const std::vector<std::string>& arguments, const std::string& configHome,
                                     const Launch& launch)
{
    static int counter = 0;
    const std::string base = configHome + "/.run-" + std::to_string(++counter);
    m_sOut = base + ".out";
    m_sErr = base + ".err";

    std::wstring line = Quoted(Wide(FILTERHOST_PATH)) + L" --plugins " + Quoted(Wide(PLUGIN_FOLDER));
    for (const std::string& a : arguments)
        line += L" " + Quoted(Wide(a));

    // The environment as it is, without what the launch removes, APPDATA the configuration folder.
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
            const std::wstring entry(e);
            const size_t equals = entry.find(L'=', 1);
            if (equals != std::wstring::npos)
                variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    variables[L"APPDATA"] = Wide(configHome);
    for (const std::string& name : launch.unset)
        variables.erase(Wide(name));
    for (const std::string& assignment : launch.set) {
        const size_t equals = assignment.find('=');
        variables[Wide(assignment.substr(0, equals))] = Wide(assignment.substr(equals + 1));
    }
    std::wstring environment;
    for (const auto& [name, value] : variables)
        environment += name + L"=" + value + L'\0';
    environment += L'\0';

    const std::string input = launch.standardInput == "/dev/null" ? "NUL" : launch.standardInput;
    const HANDLE in = Inheritable(input, false);
    const HANDLE out = Inheritable(m_sOut, true);
    const HANDLE err = Inheritable(m_sErr, true);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(),
                                        nullptr, &startup, &process);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started)
        throw std::runtime_error("cannot start filterhost");
    CloseHandle(process.hThread);
    m_pProcess = process.hProcess;
    m_iPid = pid_t(process.dwProcessId);
}

FilterhostProcess::~FilterhostProcess()
{
    if (m_pProcess) {
        TerminateProcess(m_pProcess, 137);
        WaitForSingleObject(m_pProcess, INFINITE);
        CloseHandle(m_pProcess);
    }
}

Completed FilterhostProcess::Wait()
{
    WaitForSingleObject(m_pProcess, INFINITE);
    return Collect(0);
}

Completed FilterhostProcess::WaitAtMost(int seconds, bool* timedOut)
{
    *timedOut = WaitForSingleObject(m_pProcess, DWORD(seconds) * 1000) == WAIT_TIMEOUT;
    if (*timedOut) {
        TerminateProcess(m_pProcess, 137);
        WaitForSingleObject(m_pProcess, INFINITE);
    }
    return Collect(0);
}

Completed FilterhostProcess::Collect(int)
{
    DWORD code = 0;
    GetExitCodeProcess(m_pProcess, &code);
    CloseHandle(m_pProcess);
    m_pProcess = nullptr;
    m_iPid = -1;
    Completed done;
    done.exitCode = int(code);
    done.out = Slurp(m_sOut);
    done.err = Slurp(m_sErr);
    RemoveWhenFree(m_sOut);
    RemoveWhenFree(m_sErr);
    return done;
}

Completed RunFilterhost(const std::vector<std::string>& arguments, const std::string& configHome, const Launch& launch)
{
    FilterhostProcess process(arguments, configHome, launch);
    return process.Wait();
}

} // namespace fixtures
