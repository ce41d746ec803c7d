// The worker on Windows: two one-way named pipes "\\.\pipe\stdin-<pid>" and "\\.\pipe\stdout-<pid>"
// (pid: this process's id), overlapped on both sides; the worker's ends become its standard input
// and output, and they are the only handles it inherits.
#include "worker/WorkerProcess.h"

#include <windows.h>

#include <string>
#include <vector>

#include "common/Helpers.h"
#include "common/SystemErrorText.h"
#include "common/win32/Handle.h"

namespace {

constexpr DWORD kPipeBufferBytes = 65536;

std::string LastErrorText() { return SystemErrorText(LastSystemError()); }

// Creates the client's end of one pipe: outbound (the command stream) or inbound (responses).
// The names carry our process id; a second worker of the same process (the preview's beside the
// final render's) takes the name with a number appended. FILE_FLAG_FIRST_PIPE_INSTANCE refuses a
// name that someone else made first, so no other process can stand in for the worker.
OwnedHandle CreateClientEnd(const char* stream, DWORD direction, std::string& name)
{
    const DWORD pid = GetCurrentProcessId();
    for (int attempt = 1; attempt <= 64; ++attempt) {
        name = attempt == 1 ? StringPrintf("\\\\.\\pipe\\%s-%i", stream, static_cast<int>(pid))
                            : StringPrintf("\\\\.\\pipe\\%s-%i-%i", stream, static_cast<int>(pid), attempt);
        OwnedHandle end(CreateNamedPipeA(name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                         1, kPipeBufferBytes, kPipeBufferBytes, 0, nullptr));
        if (end.IsValid())
            return end;
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_PIPE_BUSY)
            return OwnedHandle();
    }
    return OwnedHandle();
}

// The worker's end, opened from the other side: inheritable, so the child can be given it.
OwnedHandle OpenWorkerEnd(const std::string& name, DWORD access)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return OwnedHandle(
        CreateFileA(name.c_str(), access, 0, &inheritable, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
}

class Win32WorkerProcess : public WorkerProcess {
public:
    Win32WorkerProcess(OwnedHandle process, OwnedHandle commands, OwnedHandle responses)
        : m_hProcess(std::move(process)), m_hCommands(std::move(commands)), m_hResponses(std::move(responses))
    {
    }
    ~Win32WorkerProcess() override
    {
        if (!HasEnded()) {
            Terminate();
            WaitForExit(-1);
        }
    }

    PipeHandle CommandPipe() const override { return PipeOf(m_hCommands.Get()); }
    PipeHandle ResponsePipe() const override { return PipeOf(m_hResponses.Get()); }
    int ProcessId() const override { return static_cast<int>(GetProcessId(m_hProcess.Get())); }
    bool HasEnded() override { return WaitForExit(0); }
    bool WaitForExit(int timeoutMs) override
    {
        const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
        return WaitForSingleObject(m_hProcess.Get(), wait) == WAIT_OBJECT_0;
    }
    // The handle keeps the process object: no other process can take its place.
    bool Terminate() override { return TerminateProcess(m_hProcess.Get(), 0) != 0 || HasEnded(); }

private:
    OwnedHandle m_hProcess;
    OwnedHandle m_hCommands;  // outbound, overlapped
    OwnedHandle m_hResponses; // inbound, overlapped
};

} // namespace

const char* WorkerProgramName() { return "Calmora-helper.exe"; }

std::unique_ptr<WorkerProcess> WorkerProcess::Start(const std::string& path, bool shareDiagnostics, std::string& error)
{
    std::string commandName;
    std::string responseName;
    OwnedHandle commands = CreateClientEnd("stdin", PIPE_ACCESS_OUTBOUND, commandName);
    OwnedHandle responses = commands.IsValid() ? CreateClientEnd("stdout", PIPE_ACCESS_INBOUND, responseName)
                                               : OwnedHandle();
    OwnedHandle workerCommands = responses.IsValid() ? OpenWorkerEnd(commandName, GENERIC_READ) : OwnedHandle();
    OwnedHandle workerResponses = workerCommands.IsValid() ? OpenWorkerEnd(responseName, GENERIC_WRITE) : OwnedHandle();
    if (!workerResponses.IsValid()) {
        error = StringPrintf("CreatePipes failed: %s", LastErrorText().c_str());
        return nullptr;
    }

    // Standard error: ours while the debug console is open (an inheritable copy), else none.
    OwnedHandle diagnostics;
    if (shareDiagnostics) {
        HANDLE copy = nullptr;
        const HANDLE ours = GetStdHandle(STD_ERROR_HANDLE);
        if (ours && ours != INVALID_HANDLE_VALUE &&
            DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
            diagnostics = OwnedHandle(copy);
    }
    std::vector<HANDLE> inherited = {workerCommands.Get(), workerResponses.Get()};
    if (diagnostics.IsValid())
        inherited.push_back(diagnostics.Get());

    SIZE_T attributeBytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
    std::vector<char> attributeStorage(attributeBytes);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStorage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeBytes)) {
        error = StringPrintf("CreateProcess failed: %s", LastErrorText().c_str());
        return nullptr;
    }
    // Only these handles reach the child, whatever else of the host's is inheritable.
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr) != 0;

    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = workerCommands.Get();
    startup.StartupInfo.hStdOutput = workerResponses.Get();
    startup.StartupInfo.hStdError = diagnostics.IsValid() ? diagnostics.Get() : nullptr;
    startup.lpAttributeList = attributes;
    std::string commandLine = std::string(WorkerProgramName()) + " --server";
    PROCESS_INFORMATION started{};
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | (shareDiagnostics ? 0 : CREATE_NO_WINDOW);
    const BOOL created = listed && CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                                                  nullptr, nullptr, &startup.StartupInfo, &started);
    const DWORD createError = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    // The worker's ends are the worker's now (or nobody's): ours close with these objects.
    if (!created) {
        error = StringPrintf("CreateProcess failed: %s", SystemErrorText(static_cast<int>(createError)).c_str());
        return nullptr;
    }
    CloseHandle(started.hThread);
    return std::make_unique<Win32WorkerProcess>(OwnedHandle(started.hProcess), std::move(commands),
                                                std::move(responses));
}
