// Confines this process, and the programs it starts, to the first count processors it may use, so
// side-by-side runs compete for the same processors.
#pragma once

#include <sched.h>

#include <vector>

// The processors chosen (fewer than count where fewer are allowed).
inline std::vector<int> ConfineToProcessors(int count)
{
    cpu_set_t allowed, chosen;
    sched_getaffinity(0, sizeof allowed, &allowed);
    CPU_ZERO(&chosen);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE && static_cast<int>(cpus.size()) < count; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &chosen);
            cpus.push_back(c);
        }
    sched_setaffinity(0, sizeof chosen, &chosen);
    return cpus;
}
