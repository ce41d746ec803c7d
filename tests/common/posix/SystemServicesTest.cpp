/*
 * Compares two small system helpers with what the system itself says: fixed error texts, and the
 * folder cut from the path of the running program.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/ModuleDirectory.h"
#include "common/SystemErrorText.h"

TEST(SystemErrorText, IsTheSystemsTextWithoutALineBreak)
{
    EXPECT_EQ(SystemErrorText(0), "Success");
    EXPECT_EQ(SystemErrorText(ETIMEDOUT), "Connection timed out");
}

TEST(ModuleDirectory, IsTheFolderOfTheModuleWithATrailingSlash)
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminating zero, so the length has to come from its result.
    std::string program(path, static_cast<size_t>(n));
    EXPECT_EQ(ModuleDirectory(), program.substr(0, program.rfind('/') + 1));
}
