/*
 * Settles which vector path the process uses. ProcessSimdPath passes the environment's
 * CALMORA_SIMD to ChooseSimdPath, which matches it against the names from SimdPathName and asks
 * SimdPathRuns whether that path can run. The choice is then kept, and a message, if there is one,
 * goes to UserMessage.
 */
#include "common/SimdPath.h"

#include <cstdlib>
#include <cstring>

#include "common/Diagnostics.h"
#include "common/Helpers.h"

const char* SimdPathName(SimdPath path)
{
    switch (path) {
    case SimdPath::Avx2:
        return "avx2";
    case SimdPath::Avx512:
        return "avx512";
    default:
        return "baseline";
    }
}

bool SimdPathRuns(SimdPath path)
{
    switch (path) {
    case SimdPath::Baseline:
        return true;
    case SimdPath::Avx2:
        // The compiler's check also asks the operating system whether it saves the wide registers.
        // Initialised here as well: a kernel may be made by a static constructor that runs first.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    default:
        return false;
    }
}

SimdPath ChooseSimdPath(const char* forced, std::string* pMessage)
{
    if (!forced || !*forced)
        return SimdPathRuns(SimdPath::Avx2) ? SimdPath::Avx2 : SimdPath::Baseline;
    // Matching against SimdPathName keeps the accepted and the reported names the same. The
    // comparison is exact, so "AVX2" names no path. Avx512 is listed although it never runs, so
    // that forcing it gets the more precise message.
    for (SimdPath path : {SimdPath::Baseline, SimdPath::Avx2, SimdPath::Avx512}) {
        if (std::strcmp(forced, SimdPathName(path)) != 0)
            continue;
        if (SimdPathRuns(path))
            return path;
        if (pMessage) {
            const char* why = path == SimdPath::Avx512 ? "this build has no such path" : "this processor lacks it";
            *pMessage = StringPrintf("CALMORA_SIMD=%s cannot run (%s): the baseline path runs instead\n", forced, why);
        }
        return SimdPath::Baseline;
    }
    if (pMessage)
        *pMessage = StringPrintf("CALMORA_SIMD=%s names no path (baseline, avx2 or avx512): the baseline path runs\n",
                                 forced);
    return SimdPath::Baseline;
}

SimdPath ProcessSimdPath()
{
    // A local static is initialised once even if several threads arrive together, so the message
    // cannot repeat and later changes to the environment have no effect.
    static const SimdPath path = [] {
        std::string message;
        const SimdPath chosen = ChooseSimdPath(std::getenv("CALMORA_SIMD"), &message);
        if (!message.empty())
            UserMessage("%s", message.c_str());
        return chosen;
    }();
    return path;
}
