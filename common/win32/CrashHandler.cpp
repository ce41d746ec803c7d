// The crash handler on Windows: an unhandled-exception filter that writes a minidump into
// %TEMP%\<product>\ and shows the message from a thread of its own. What it needs (paths and
// texts) is prepared when it is installed.
#include "common/CrashHandler.h"

#include <windows.h>
// After windows.h.
#include <dbghelp.h>

#include <cstdio>
#include <cstring>

#include "common/Diagnostics.h"
#include "common/win32/CrashFilter.h"

namespace {

struct CrashSettings {
    char product[64] = "";
    char folder[MAX_PATH] = "";
    bool folderFits = false;
    bool clientPointers = false;
};
CrashSettings gCrash;

struct MessageRequest {
    const char* text;
    const char* caption;
};

DWORD WINAPI ShowMessage(void* data)
{
    const auto* request = static_cast<const MessageRequest*>(data);
    return static_cast<DWORD>(MessageBoxA(nullptr, request->text, request->caption, MB_OK | MB_SETFOREGROUND));
}

void WriteMinidump(const char* path, EXCEPTION_POINTERS* pointers)
{
    const HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    exception.ThreadId = GetCurrentThreadId();
    exception.ExceptionPointers = pointers;
    exception.ClientPointers = gCrash.clientPointers ? TRUE : FALSE;
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithDataSegs,
                      pointers ? &exception : nullptr, nullptr, nullptr);
    CloseHandle(file);
}

} // namespace

void PrepareCrashHandler(const char* productName, bool clientPointers)
{
    std::snprintf(gCrash.product, sizeof(gCrash.product), "%s", productName);
    gCrash.clientPointers = clientPointers;
    char temp[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof(temp), temp); // with its trailing backslash
    gCrash.folderFits = n > 0 && n < sizeof(temp) &&
                        std::snprintf(gCrash.folder, sizeof(gCrash.folder), "%s%s", temp, gCrash.product) <
                            static_cast<int>(sizeof(gCrash.folder)) - 1 - static_cast<int>(kCrashDumpNameSize);
    if (!gCrash.folderFits)
        Log("Crash handler: the temporary folder's path is too long; no crash dump will be written\n");
}

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    if (IsDebuggerPresent())
        return EXCEPTION_CONTINUE_SEARCH;
    CrashInfo crash;
    crash.iSignal = static_cast<int>(pointers->ExceptionRecord->ExceptionCode);
    crash.pAddress = pointers->ExceptionRecord->ExceptionAddress;
    crash.pContext = pointers;
    WriteCrashDump(crash);
    return EXCEPTION_CONTINUE_SEARCH;
}

void WriteCrashDump(const CrashInfo& crash)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    const CivilTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    char name[kCrashDumpNameSize];
    FormatCrashDumpName(time, name);

    if (gCrash.folderFits) {
        CreateDirectoryA(gCrash.folder, nullptr); // an existing folder is fine
        char path[MAX_PATH];
        std::snprintf(path, sizeof(path), "%s\\%s", gCrash.folder, name);
        WriteMinidump(path, static_cast<EXCEPTION_POINTERS*>(const_cast<void*>(crash.pContext)));
    }

    char text[1024];
    std::snprintf(text, sizeof(text),
                  "%s has crashed.  A crash dump has been created:\n\n%s\n\nThe application will exit.", gCrash.product,
                  name);
    UserMessage("%s\n", text);
    // The crashing thread may not be able to run a message box: a thread of its own shows it.
    MessageRequest request{text, gCrash.product};
    const HANDLE thread = CreateThread(nullptr, 0, ShowMessage, &request, 0, nullptr);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

bool InstallCrashHandler(const char* productName)
{
    PrepareCrashHandler(productName, false);
    SetUnhandledExceptionFilter(CrashExceptionFilter);
    return gCrash.folderFits;
}

const char* CrashDumpFolder() { return gCrash.folderFits ? gCrash.folder : nullptr; }
