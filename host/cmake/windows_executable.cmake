# What the Windows executable carries beside its code: the resources of host/windows (version
# block, icon group 32512 from icons/icon.ico, manifest), the GUI subsystem, and a header
# checksum of 0 (the linker always writes one).
if(NOT WIN32)
  return()
endif()

# The texts come from the one place that holds them.
set(LUMIVAR_SETTINGS_HEADER ${CMAKE_CURRENT_SOURCE_DIR}/src/app_settings.hpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMIVAR_SETTINGS_HEADER})
file(READ ${LUMIVAR_SETTINGS_HEADER} settings_text)
foreach(constant ProductName VersionText Description)
  if(NOT settings_text MATCHES "inline constexpr const char\\* k${constant} = \"([^\"\\\\]*)\";")
    message(FATAL_ERROR "${LUMIVAR_SETTINGS_HEADER}: no plain text constant k${constant}")
  endif()
  set(LUMIVAR_SETTING_${constant} "${CMAKE_MATCH_1}")
endforeach()
if(NOT LUMIVAR_SETTING_VersionText MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "kVersionText is not major.minor.patch: ${LUMIVAR_SETTING_VersionText}")
endif()
set(LUMIVAR_RC_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set(LUMIVAR_RC_VERSION "${LUMIVAR_SETTING_VersionText}")
set(LUMIVAR_RC_PRODUCT_NAME "${LUMIVAR_SETTING_ProductName}")
set(LUMIVAR_RC_DESCRIPTION "${LUMIVAR_SETTING_Description}")
set(LUMIVAR_RC_ICON ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.ico)
set(LUMIVAR_RC_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/windows/lumivar.manifest)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/lumivar.rc.in ${CMAKE_CURRENT_BINARY_DIR}/windows/lumivar.rc @ONLY)

set(LUMIVAR_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/windows/lumivar_resources.obj)
add_custom_command(
  OUTPUT ${LUMIVAR_RESOURCES}
  COMMAND ${CMAKE_RC_COMPILER} --language 0x409 --input-format rc --output-format coff
          --input ${CMAKE_CURRENT_BINARY_DIR}/windows/lumivar.rc --output ${LUMIVAR_RESOURCES}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/windows/lumivar.rc ${LUMIVAR_RC_ICON} ${LUMIVAR_RC_MANIFEST}
  COMMENT "Compiling the Windows resources"
  VERBATIM)

# The executable is defined after this file is read: finish it at the end of the directory.
function(lumivar_finish_windows_executable)
  target_sources(lumivar PRIVATE ${LUMIVAR_RESOURCES})
  set_source_files_properties(${LUMIVAR_RESOURCES} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  set_target_properties(lumivar PROPERTIES WIN32_EXECUTABLE TRUE)
  add_custom_command(TARGET lumivar POST_BUILD
    COMMAND ${LUMIVAR_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/windows/zero_checksum.py $<TARGET_FILE:lumivar>
    VERBATIM)
endfunction()
cmake_language(DEFER CALL lumivar_finish_windows_executable)
