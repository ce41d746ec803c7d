# Shared part of the MinGW-w64 toolchain files; CALMORA_MINGW_TRIPLET names the target.
set(CMAKE_C_COMPILER ${CALMORA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CALMORA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CALMORA_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${CALMORA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# msvcrt's printf knows no %zu: the MinGW one is used. Everything is linked statically, so a
# program or plug-in imports only system libraries (a plug-in must not bring its own C++ runtime
# into a host's folder).
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 ${CALMORA_MINGW_ARCH_FLAGS}")
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 ${CALMORA_MINGW_ARCH_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# ctest runs the Windows programs under Wine (its Z: drive reaches the build's Linux paths).
find_program(CALMORA_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CALMORA_WINE})

# GoogleTest is built from Debian's sources (libgtest-dev installs them).
set(CALMORA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
# The test lists are read when ctest runs (under Wine, in the test job's prefix), not at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
