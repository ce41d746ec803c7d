# filterhost.exe end to end under Wine: the same pixels as the Linux build on the bundled photograph
# and a 16-bit TIFF, and the Windows forms of its file, loader, output and registry pieces.
calmora_add_test(filterhost_win32_tests
  SampleRunTest.cpp
  win32/FilterhostProcess.cpp
  win32/FilterhostWin32Test.cpp
  win32/WicImageFilesTest.cpp
)
target_link_libraries(filterhost_win32_tests PRIVATE filterhost_core)
add_dependencies(filterhost_win32_tests filterhost CalmoraPlugin AcutixPlugin)
target_compile_definitions(filterhost_win32_tests PRIVATE FILTERHOST_PATH="$<TARGET_FILE:filterhost>"
  PLUGIN_FOLDER="${CMAKE_BINARY_DIR}/plugins" SAMPLE_PATH="${PROJECT_SOURCE_DIR}/samples/coffee-noisy.png")
