// The processors of the process's affinity mask, no more than a job's hard CPU rate allows.
#include "common/ProcessorCount.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

int AffinityCount()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(static_cast<uint64_t>(process));
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

// A hard cap of the job the process runs in, as processors (rounded up); 0 when there is none.
int JobLimit()
{
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
    if (!QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof(rate), nullptr))
        return 0;
    if (!(rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) ||
        !(rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP))
        return 0;
    // The rate is in hundredths of a percent of all the machine's processors.
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const uint64_t share = uint64_t{rate.CpuRate} * info.dwNumberOfProcessors;
    return static_cast<int>((share + 9999) / 10000);
}

} // namespace

int ProcessorCount()
{
    int count = AffinityCount();
    const int limit = JobLimit();
    if (limit > 0)
        count = std::min(count, limit);
    return std::max(count, 1);
}
