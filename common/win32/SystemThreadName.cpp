// A debugger learns a thread's name from SetThreadDescription where the system has it (looked up
// at run time: older systems lack it) and from the naming exception 0x406D1388, which is raised
// only when a debugger is attached to catch it: without one nothing would swallow it.
#include "common/SystemThreadName.h"

#include <windows.h>

#include <string>

namespace {

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFunction FindSetThreadDescription()
{
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel)
        return nullptr;
    return reinterpret_cast<SetThreadDescriptionFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
}

#pragma pack(push, 8)
struct ThreadNameInfo {
    DWORD dwType = 0x1000;
    LPCSTR szName = nullptr;
    DWORD dwThreadID = static_cast<DWORD>(-1);
    DWORD dwFlags = 0;
};
#pragma pack(pop)

LONG WINAPI SwallowThreadName(EXCEPTION_POINTERS* pointers)
{
    return pointers->ExceptionRecord->ExceptionCode == 0x406D1388 ? EXCEPTION_CONTINUE_EXECUTION
                                                                  : EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void SetSystemThreadName(const std::string& name)
{
    static const SetThreadDescriptionFunction setDescription = FindSetThreadDescription();
    if (setDescription) {
        const std::wstring wide(name.begin(), name.end()); // names are ASCII
        setDescription(GetCurrentThread(), wide.c_str());
    }
    if (!IsDebuggerPresent())
        return;
    ThreadNameInfo info;
    info.szName = name.c_str();
    info.dwThreadID = GetCurrentThreadId();
    // A debugger that does not take the exception leaves it to this handler.
    void* const handler = AddVectoredExceptionHandler(0, SwallowThreadName);
    RaiseException(0x406D1388, 0, sizeof(info) / sizeof(ULONG_PTR), reinterpret_cast<const ULONG_PTR*>(&info));
    if (handler)
        RemoveVectoredExceptionHandler(handler);
}
