#include <unistd.h>

#include "filterhost/ImageLimits.h"

namespace filterhost {

uint64_t MachineMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return UINT64_MAX; // unknown: the allocation itself will say
    return uint64_t(pages) * uint64_t(pageSize);
}

} // namespace filterhost
