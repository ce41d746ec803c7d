# The plug-in files on Windows: PE32+ DLLs named .8bf exporting PluginMain alone (plugin.def), with
# the property list and the terminology as PE resources 16000 of the types "PiPL" and "AETE" and the
# Common Controls 6 manifest (resource 2). The dialogs are Win32 dialogs (ui/win32) over the host's
# window, with their no-display forms for a host that gives none. EmbedResources, a program of this
# build, runs under the build's emulator (Wine).
add_library(calmora_plugin STATIC calmora/CalmoraPlugin.cpp)
target_link_libraries(calmora_plugin PUBLIC host algorithm algorithmremote calmora_suggestion plugin_resource_values)

add_library(acutix_plugin STATIC acutix/AcutixPlugin.cpp)
target_link_libraries(acutix_plugin PUBLIC host algorithm acutix plugin_resource_values)

# What both Windows entries share: the host's window, its message boxes and the progress dialog.
add_library(windows_plugin_ui STATIC win32/WindowsPluginMain.cpp win32/WindowsProgressView.cpp)
target_link_libraries(windows_plugin_ui PUBLIC host ui_win32)

function(calmora_add_windows_plugin target name entry flow dialog resources)
  set(PLUGIN ${name})
  set(PIPL_FILE ${CMAKE_CURRENT_BINARY_DIR}/${resources}.pipl)
  set(AETE_FILE ${CMAKE_CURRENT_BINARY_DIR}/${resources}.aete)
  set(AETE_ID 16000)
  set(MANIFEST_FILE ${CMAKE_CURRENT_SOURCE_DIR}/win32/plugin.manifest)
  add_custom_command(OUTPUT ${PIPL_FILE} ${AETE_FILE}
    COMMAND EmbedResources --raw ${resources} ${PIPL_FILE} ${AETE_FILE}
    DEPENDS EmbedResources
    COMMENT "Encoding the ${resources} plug-in's resources")
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/win32/plugin.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${resources}.rc @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${resources}.rc PROPERTIES
    OBJECT_DEPENDS "${PIPL_FILE};${AETE_FILE};${MANIFEST_FILE}")
  add_library(${target} MODULE ${entry} ${CMAKE_CURRENT_BINARY_DIR}/${resources}.rc
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/plugin.def)
  target_link_libraries(${target} PRIVATE ${flow} ${dialog} windows_plugin_ui)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name} SUFFIX ".8bf"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins)
endfunction()

enable_language(RC)
calmora_add_windows_plugin(CalmoraPlugin Calmora calmora/win32/CalmoraEntry.cpp calmora_plugin calmora_dialog calmora)
calmora_add_windows_plugin(AcutixPlugin Acutix acutix/win32/AcutixEntry.cpp acutix_plugin acutix_dialog acutix)
# The progress dialog's resource caption ("Sharpening..."; the dialog sets it as well).
set_property(TARGET AcutixPlugin APPEND PROPERTY COMPILE_DEFINITIONS PROGRESS_SHARPENING)
add_dependencies(CalmoraPlugin Calmora-helper.bin)
