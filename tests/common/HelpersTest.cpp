/*
 * Exercises the shared helpers: text formatting, exceptions, thread names and the diagnostic sink,
 * each in its own test. The sink is process-wide state, so the test that installs one also removes
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"

TEST(Helpers, StringPrintfFormatsExactLength)
{
    EXPECT_EQ(StringPrintf("%s: %i", "Calmora", 42), "Calmora: 42");
    EXPECT_EQ(StringPrintf("%s", ""), "");
    const std::string longText(5000, 'x');
    // 5000 characters plus the two brackets: a long result must come back whole.
    EXPECT_EQ(StringPrintf("<%s>", longText.c_str()).size(), 5002u);
}

TEST(Helpers, ExceptionsCarryTheirTextAndClone)
{
    const Exception e("broken");
    EXPECT_STREQ(e.what(), "broken");
    EXPECT_STREQ(e.Clone()->what(), "broken");
    const AbortedException a;
    EXPECT_STREQ(a.what(), "Aborted");
    // Cloning through the base type must keep the derived type.
    EXPECT_NE(dynamic_cast<AbortedException*>(a.Clone().get()), nullptr);
}

TEST(Helpers, ThreadNameKeepsFullNameAndCutsTheSystemOne)
{
    std::string seen;
    char systemName[32] = {};
    std::thread t([&] {
        SetThreadName("Processing thread 12", "calmora-w 12");
        seen = CurrentThreadName();
        pthread_getname_np(pthread_self(), systemName, sizeof systemName);
    });
    // The thread writes both names, so they are read after the join.
    t.join();
    EXPECT_EQ(seen, "Processing thread 12");
    EXPECT_STREQ(systemName, "calmora-w 12");

    std::thread u([&] {
        // Linux keeps 15 characters and a terminating zero.
        SetThreadName("a name far longer than fifteen");
        pthread_getname_np(pthread_self(), systemName, sizeof systemName);
    });
    u.join();
    EXPECT_STREQ(systemName, "a name far long");
}

TEST(Helpers, DiagnosticsReachTheSink)
{
    std::vector<std::string> lines;
    SetDiagnosticSink([&](std::string_view line) { lines.emplace_back(line); });
    Log("Threads: %i\n", 3);
    // The sink refers to the local vector, so it must go before the vector does.
    SetDiagnosticSink({});
    Log("not captured\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Threads: 3\n");
}
