#include <windows.h>

#include "filterhost/ImageLimits.h"

namespace filterhost {

uint64_t MachineMemoryBytes()
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status) || status.ullTotalPhys == 0)
        return UINT64_MAX; // unknown: the allocation itself will say
    return status.ullTotalPhys;
}

} // namespace filterhost
