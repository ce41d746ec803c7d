# `cmake --install`: filterhost in bin/, the plug-in files, their worker and the GIMP plug-in program
# in lib/calmora/, and the GIMP plug-in linked into GIMP's plug-in folder under the same prefix.
# `cpack -G DEB` packs the same tree (prefix /usr) with its runtime dependencies found from the
# programs' shared libraries.
include(GNUInstallDirs)

set(CALMORA_INSTALL_LIBDIR "lib/calmora" CACHE STRING "Folder of the plug-ins and their worker, under the prefix")
# GIMP 2.10 scans <its library folder>/plug-ins; Debian's is lib/gimp/2.0 under /usr.
set(CALMORA_GIMP_PLUGINDIR "lib/gimp/2.0/plug-ins" CACHE STRING "GIMP's plug-in folder, under the prefix")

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
if(TARGET calmora-gimp)
  # The program finds the plug-in files in the folder above its own; GIMP runs it through a link,
  # which the program resolves to where it really is.
  install(TARGETS calmora-gimp RUNTIME DESTINATION ${CALMORA_INSTALL_LIBDIR}/calmora-gimp)
  file(RELATIVE_PATH gimp_link_target "/prefix/${CALMORA_GIMP_PLUGINDIR}/calmora-gimp"
       "/prefix/${CALMORA_INSTALL_LIBDIR}/calmora-gimp/calmora-gimp")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/gimp-link)
  file(CREATE_LINK ${gimp_link_target} ${CMAKE_BINARY_DIR}/gimp-link/calmora-gimp SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/gimp-link/calmora-gimp DESTINATION ${CALMORA_GIMP_PLUGINDIR}/calmora-gimp)
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gimp")
set(CPACK_GENERATOR "DEB")
include(CPack)
