// The dialog's tests take the process's locale from CALMORA_TEST_LOCALE, as a host with a GUI
// toolkit takes it from the environment; a locale that is missing fails the run instead of
// quietly testing the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (const char* wanted = std::getenv("CALMORA_TEST_LOCALE")) {
        if (!std::setlocale(LC_ALL, wanted)) {
            std::fprintf(stderr, "ui_tests: the locale %s is missing (scripts/setup.sh generates it)\n", wanted);
            return 1;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
