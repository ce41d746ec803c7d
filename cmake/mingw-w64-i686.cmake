# Cross build for 32-bit Windows with MinGW-w64. SSE arithmetic, not x87: the results then match the
# 64-bit builds bit for bit. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CALMORA_MINGW_TRIPLET i686-w64-mingw32)
set(CALMORA_MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
