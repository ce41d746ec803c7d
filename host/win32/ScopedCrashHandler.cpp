#include "host/win32/ScopedCrashHandler.h"

#include <shellapi.h>

#include <cstdint>

#include "common/win32/CrashFilter.h"

namespace {

// The plug-in module's address range, for the module guard.
uintptr_t gModuleStart = 0;
uintptr_t gModuleEnd = 0;

void FindThisModule()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&FindThisModule), &module))
        return;
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    gModuleStart = reinterpret_cast<uintptr_t>(base);
    gModuleEnd = gModuleStart + nt->OptionalHeader.SizeOfImage;
}

// Faults, as opposed to the exceptions programs raise on purpose (C++ exceptions, debugger
// notifications, thread names), which are none of the guard's business.
bool IsFault(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
        return true;
    default:
        return false;
    }
}

bool InThisModule(uintptr_t address) { return address >= gModuleStart && address < gModuleEnd; }

// The C runtime's routines (memcpy, memset…) live in msvcrt.dll for this toolchain, where a build
// linked with a static runtime has them inside the module: a fault in one called from this
// module's code is this module's fault. So the frames in the runtime are unwound, and the first
// frame outside it decides.
bool FaultOfThisModule(const EXCEPTION_POINTERS* pointers)
{
    const auto address = reinterpret_cast<uintptr_t>(pointers->ExceptionRecord->ExceptionAddress);
    if (InThisModule(address))
        return true;
#if defined(_M_X64) || defined(__x86_64__)
    const HMODULE runtime = GetModuleHandleA("msvcrt.dll");
    HMODULE faulting = nullptr;
    if (!runtime ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(address), &faulting) ||
        faulting != runtime)
        return false;
    CONTEXT context = *pointers->ContextRecord;
    for (int depth = 0; depth < 8; ++depth) {
        DWORD64 imageBase = 0;
        const PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (function) {
            void* handlerData = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData, &establisher,
                             nullptr);
        } else { // a leaf routine: the return address is on the top of the stack
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += 8;
        }
        HMODULE caller = nullptr;
        if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCSTR>(context.Rip), &caller) ||
            caller != runtime)
            return InThisModule(uintptr_t(context.Rip));
    }
#endif
    return false;
}

LONG WINAPI ModuleGuard(EXCEPTION_POINTERS* pointers)
{
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (!IsFault(code) || IsDebuggerPresent() || !FaultOfThisModule(pointers))
        return EXCEPTION_CONTINUE_SEARCH;
    CrashExceptionFilter(pointers); // the dump and the message
    if (const char* folder = CrashDumpFolder())
        ShellExecuteA(nullptr, "open", folder, nullptr, nullptr, SW_SHOWNORMAL);
    TerminateProcess(GetCurrentProcess(), 0);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

ScopedCrashHandler::ScopedCrashHandler(const char* product, CrashGuard guard)
{
    if (guard == CrashGuard::ModuleGuard) {
        PrepareCrashHandler(product, true);
        if (gModuleEnd == 0)
            FindThisModule();
        m_pVectoredHandler = AddVectoredExceptionHandler(1, ModuleGuard);
    } else {
        PrepareCrashHandler(product, false);
        m_pPreviousFilter = SetUnhandledExceptionFilter(CrashExceptionFilter);
        m_bFilterInstalled = true;
    }
}

ScopedCrashHandler::~ScopedCrashHandler()
{
    if (m_pVectoredHandler)
        RemoveVectoredExceptionHandler(m_pVectoredHandler);
    if (m_bFilterInstalled)
        SetUnhandledExceptionFilter(m_pPreviousFilter);
}
