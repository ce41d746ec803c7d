#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/LargeAllocation.h"
#include "common/ModuleDirectory.h"
#include "common/ProcessorCount.h"
#include "common/SystemErrorText.h"

TEST(SystemErrorText, IsTheSystemsTextWithoutALineBreak)
{
    for (const int code : {0, int{ERROR_FILE_NOT_FOUND}, int{ERROR_BROKEN_PIPE}, static_cast<int>(WAIT_TIMEOUT)}) {
        const std::string text = SystemErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), '\n') << code;
        EXPECT_NE(text.back(), '\r') << code;
    }
}

TEST(ModuleDirectory, IsTheFolderOfTheModuleWithATrailingBackslash)
{
    char program[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, program, sizeof(program));
    const std::string path(program, n);
    const std::string folder = ModuleDirectory();
    EXPECT_EQ(folder, path.substr(0, path.find_last_of('\\') + 1));
    EXPECT_EQ(folder.back(), '\\');
}

TEST(ProcessorCount, IsTheAffinityOfTheProcess)
{
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    const int all = ProcessorCount();
    EXPECT_GE(all, 1);
    if (all < 2)
        GTEST_SKIP() << "one processor";
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process & ~(process - 1)));
    EXPECT_EQ(ProcessorCount(), 1);
    SetProcessAffinityMask(GetCurrentProcess(), process);
    EXPECT_EQ(ProcessorCount(), all);
}

// Large blocks come from the system's pages: aligned, reused when freed, given back on request.
TEST(LargeAllocation, BlocksAreAlignedKeptAndReleased)
{
    ReleaseKeptLargeBlocks();
    void* small = AllocateLarge(100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 16, 0u);
    FreeLarge(small);
    const size_t big = size_t{64} << 20;
    void* block = AllocateLarge(big);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    static_cast<char*>(block)[big - 1] = 1;
    FreeLarge(block);
    EXPECT_EQ(KeptLargeBytes(), big);
    EXPECT_EQ(AllocateLarge(big - 4096), block);
    FreeLarge(block);
    ReleaseKeptLargeBlocks();
    EXPECT_EQ(KeptLargeBytes(), 0u);
}
