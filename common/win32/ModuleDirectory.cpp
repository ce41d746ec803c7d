#include "common/ModuleDirectory.h"

#include <windows.h>

#include "common/Exception.h"
#include "common/Helpers.h"
#include "common/SystemErrorText.h"

std::string ModuleDirectory()
{
    // This function is linked into every module that uses it, so its own address names the module.
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ModuleDirectory), &module))
        throw Exception(StringPrintf("ModuleDirectory: %s", SystemErrorText(LastSystemError()).c_str()));
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, sizeof(path));
    if (n == 0)
        throw Exception(StringPrintf("ModuleDirectory: %s", SystemErrorText(LastSystemError()).c_str()));
    if (n >= sizeof(path))
        throw Exception("ModuleDirectory: the module's path is too long");
    const std::string full(path, n);
    const size_t slash = full.find_last_of("\\/");
    if (slash == std::string::npos)
        throw Exception(StringPrintf("ModuleDirectory: no folder in \"%s\"", full.c_str()));
    return full.substr(0, slash + 1);
}
