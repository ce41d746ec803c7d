/*
 * Finds the folder of the module this code is linked into by asking which loaded object holds the
 * address of its own function. dl_iterate_phdr passes the objects to FindModule one by one, and a
 * ModuleSearch carries the address in and the answer out. A named object is resolved to an
 * absolute path with realpath; an unnamed one goes through /proc/self/exe. Failures throw
 * Exception.
 */
#include "common/ModuleDirectory.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "common/Exception.h"
#include "common/Helpers.h"
#include "common/SystemErrorText.h"

namespace {

struct ModuleSearch {
    uintptr_t address = 0;
    bool found = false;
    std::string name; // empty for the main program
};

int FindModule(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<ModuleSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        // Segment addresses are relative to where the object was loaded; the end of the range is
        // exclusive.
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (search->address >= start && search->address < start + segment.p_memsz) {
            search->found = true;
            search->name = info->dlpi_name ? info->dlpi_name : "";
            // A non-zero return ends the walk of dl_iterate_phdr.
            return 1;
        }
    }
    return 0;
}

std::string ExecutablePath()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path));
    if (n < 0)
        throw Exception(StringPrintf("ModuleDirectory: %s", SystemErrorText(errno).c_str()));
    // readlink cuts a long path silently and adds no terminator, so a full buffer may hold a cut
    // path and counts as an error.
    if (static_cast<size_t>(n) >= sizeof(path))
        throw Exception("ModuleDirectory: the program's path is too long");
    return std::string(path, static_cast<size_t>(n));
}

} // namespace

std::string ModuleDirectory()
{
    // This function is linked into every module that uses it, so its own address names the module.
    ModuleSearch search;
    search.address = reinterpret_cast<uintptr_t>(&ModuleDirectory);
    dl_iterate_phdr(FindModule, &search);
    if (!search.found)
        throw Exception("ModuleDirectory: the module of the calling code was not found");

    std::string path;
    if (search.name.empty()) {
        path = ExecutablePath();
    } else {
        char resolved[PATH_MAX];
        if (!realpath(search.name.c_str(), resolved))
            throw Exception(
                StringPrintf("ModuleDirectory: %s: %s", search.name.c_str(), SystemErrorText(errno).c_str()));
        path = resolved;
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        throw Exception(StringPrintf("ModuleDirectory: no folder in \"%s\"", path.c_str()));
    // The slash stays: "/opt/app/libx.so" gives "/opt/app/".
    return path.substr(0, slash + 1);
}
