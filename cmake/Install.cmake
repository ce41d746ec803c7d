# `cmake --install`: filterhost in bin/, the plug-in files, their worker and the GIMP plug-in program
# in lib/calmora/, and the GIMP plug-in linked into GIMP's plug-in folder under the same prefix.
# `cpack -G DEB` packs the same tree (prefix /usr) with its runtime dependencies found from the
# programs' shared libraries.
include(GNUInstallDirs)

set(CALMORA_INSTALL_LIBDIR "lib/calmora" CACHE STRING "Folder of the plug-ins and their worker, under the prefix")
# GIMP scans <its library folder>/plug-ins: on Debian lib/gimp/2.0 (2.10) and lib/<multiarch>/gimp/3.0 (3).
set(CALMORA_GIMP_PLUGINDIR "lib/gimp/2.0/plug-ins" CACHE STRING "GIMP 2.10's plug-in folder, under the prefix")
set(CALMORA_GIMP3_PLUGINDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/gimp/3.0/plug-ins" CACHE STRING "GIMP 3's plug-in folder, under the prefix")

if(TARGET filterhost)
  install(TARGETS filterhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(target CalmoraPlugin AcutixPlugin)
  if(TARGET ${target})
    install(TARGETS ${target} LIBRARY DESTINATION ${CALMORA_INSTALL_LIBDIR})
  endif()
endforeach()
if(TARGET Calmora-helper.bin)
  install(TARGETS Calmora-helper.bin RUNTIME DESTINATION ${CALMORA_INSTALL_LIBDIR})
endif()
# The GIMP plug-in programs find the plug-in files in the folder above their own; GIMP runs each
# through a link in its plug-in folder, which the program resolves to where it really is.
function(calmora_install_gimp_plugin target plugindir)
  if(NOT TARGET ${target})
    return()
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CALMORA_INSTALL_LIBDIR}/${target})
  file(RELATIVE_PATH link_target "/prefix/${plugindir}/${target}" "/prefix/${CALMORA_INSTALL_LIBDIR}/${target}/${target}")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/gimp-links/${target})
  file(CREATE_LINK ${link_target} ${CMAKE_BINARY_DIR}/gimp-links/${target}/${target} SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/gimp-links/${target}/${target} DESTINATION ${plugindir}/${target})
endfunction()
calmora_install_gimp_plugin(calmora-gimp ${CALMORA_GIMP_PLUGINDIR})
calmora_install_gimp_plugin(calmora-gimp3 ${CALMORA_GIMP3_PLUGINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/calmora)

set(CPACK_PACKAGE_NAME "calmora")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Calmora developers <calmora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Calmora denoiser and Acutix sharpener: filter plug-ins, filterhost and a GIMP plug-in")
set(CPACK_PACKAGE_DESCRIPTION "The edge-preserving denoiser Calmora and the sharpener Acutix as Photoshop-compatible
filter plug-ins, the command-line host filterhost that runs them on PNG, TIFF and JPEG files, and a
GIMP 2.10 plug-in that offers both under Filters > Enhance.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The graphics-card path opens EGL when it is there; without it the filters run on the processor.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libegl1, gimp")
set(CPACK_GENERATOR "DEB")
include(CPack)
