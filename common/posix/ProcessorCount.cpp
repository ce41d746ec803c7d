/*
 * Counts the processors this process may use: those in its affinity mask, lowered to the tightest
 * cgroup v2 quota if there is one, and at least 1.
 */
#include "common/ProcessorCount.h"

#include <sched.h>

#include <cerrno>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

int AffinityCount()
{
    // The mask may be larger than a cpu_set_t on machines with many processors.
    for (int size = CPU_SETSIZE; size <= 1 << 16; size *= 2) {
        const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(size), [](cpu_set_t* s) { CPU_FREE(s); });
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        if (sched_getaffinity(0, bytes, set.get()) == 0)
            return CPU_COUNT_S(bytes, set.get());
        // EINVAL means the kernel's mask does not fit, so the next pass doubles the room, up to
        // 65536 processors; other errors go to the fallback.
        if (errno != EINVAL)
            break;
    }
    const unsigned online = std::thread::hardware_concurrency();
    return online == 0 ? 1 : static_cast<int>(online);
}

std::string FileText(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The tightest cpu.max on the way from our cgroup (v2) up to the root; 0 when none is set.
int CgroupLimit()
{
    const std::string membership = FileText("/proc/self/cgroup");
    const size_t at = membership.find("0::");
    // Only a "0::" at the start of a line is taken as the v2 entry.
    if (at != 0 && (at == std::string::npos || membership[at - 1] != '\n'))
        return 0;
    std::string path = membership.substr(at + 3, membership.find('\n', at) - (at + 3));
    int limit = 0;
    for (;;) {
        const int here = ProcessorsOfCpuMax(FileText("/sys/fs/cgroup" + path + "/cpu.max"));
        if (here > 0)
            limit = limit == 0 ? here : std::min(limit, here);
        // With "/a/b" the passes read the files of /a/b, /a and the root, whose path is empty.
        const size_t slash = path.find_last_of('/');
        if (path.empty() || slash == std::string::npos)
            break;
        path.resize(slash);
    }
    return limit;
}

} // namespace

int ProcessorCount()
{
    int count = AffinityCount();
    const int limit = CgroupLimit();
    if (limit > 0)
        count = std::min(count, limit);
    return std::max(count, 1);
}
