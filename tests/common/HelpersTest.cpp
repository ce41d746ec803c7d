#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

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

namespace {

// The name the system keeps for the calling thread.
std::string SystemThreadName()
{
#ifdef _WIN32
    // Looked up: the headers declare it only for newer systems than the build targets.
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR wide = nullptr;
    if (!get || FAILED(get(GetCurrentThread(), &wide)))
        return {};
    std::string name;
    for (const wchar_t* c = wide; *c; ++c)
        name += static_cast<char>(*c);
    LocalFree(wide);
    return name;
#else
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
#endif
}

} // namespace

TEST(Helpers, ThreadNameKeepsFullNameAndCutsTheSystemOne)
{
    std::string seen;
    std::string systemName;
    std::thread t([&] {
        SetThreadName("Processing thread 12", "calmora-w 12");
        seen = CurrentThreadName();
        systemName = SystemThreadName();
    });
    t.join();
    EXPECT_EQ(seen, "Processing thread 12");
    EXPECT_EQ(systemName, "calmora-w 12");

    std::thread u([&] {
        SetThreadName("a name far longer than fifteen");
        systemName = SystemThreadName();
    });
    u.join();
#ifdef _WIN32
    EXPECT_EQ(systemName, "a name far longer than fifteen");
#else
    EXPECT_EQ(systemName, "a name far long");
#endif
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
