// The choice of vector width from CALMORA_SIMD and the processor's features.
#include <gtest/gtest.h>

#include <string>

#include "common/SimdPath.h"

namespace {

TEST(SimdPath, ForcedNamesAndWhatCannotRun)
{
    // Expectations follow the machine, so the test passes with or without AVX2.
    const SimdPath widest = SimdPathRuns(SimdPath::Avx2) ? SimdPath::Avx2 : SimdPath::Baseline;
    struct Case {
        const char* forced;
        SimdPath expected;
        // Names match by exact case, and a name that cannot be honoured falls back to the
        // baseline, not to the widest path: "avx512" gives Baseline even where AVX2 runs. Unset
        // and empty both mean a free choice without a message.
        const char* messagePart; // null: no message
    } const cases[] = {
        {nullptr, widest, nullptr},
        {"", widest, nullptr},
        {"baseline", SimdPath::Baseline, nullptr},
        {"avx2", widest, widest == SimdPath::Avx2 ? nullptr : "CALMORA_SIMD=avx2 cannot run (this processor lacks it)"},
        {"avx512", SimdPath::Baseline, "CALMORA_SIMD=avx512 cannot run (this build has no such path)"},
        {"AVX2", SimdPath::Baseline, "CALMORA_SIMD=AVX2 names no path"},
        {"sse9", SimdPath::Baseline, "names no path (baseline, avx2 or avx512): the baseline path runs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forced ? c.forced : "(unset)");
        // A fresh string for each case, so a message left by an earlier one cannot satisfy or
        // spoil the check.
        std::string message;
        EXPECT_EQ(ChooseSimdPath(c.forced, &message), c.expected);
        if (c.messagePart)
            EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        else
            EXPECT_EQ(message, "");
    }
}

TEST(SimdPath, TheProcessChoiceRuns)
{
    EXPECT_TRUE(SimdPathRuns(SimdPath::Baseline));
    // Holds whatever CALMORA_SIMD says in the environment of the test run, since an unusable
    // choice falls back to a path that runs.
    EXPECT_TRUE(SimdPathRuns(ProcessSimdPath()));
}

} // namespace
