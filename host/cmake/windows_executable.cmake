# What the Windows executable carries beside its code: the resources of host/windows (version
# block, icon group 32512 from icons/icon.ico, manifest), the GUI subsystem, and a header
# checksum of 0 (the linker always writes one).
if(NOT WIN32)
  return()
endif()

# The texts come from the build's one record of the product's identity.
if(NOT PROJECT_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "the project's version is not major.minor.patch: ${PROJECT_VERSION}")
endif()
set(LUMIVAR_RC_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set(LUMIVAR_RC_VERSION "${PROJECT_VERSION}")
set(LUMIVAR_RC_PRODUCT_NAME "${LUMIVAR_PRODUCT_NAME}")
# The description's length keeps the version block at 420 bytes.
set(LUMIVAR_RC_DESCRIPTION "${PROJECT_DESCRIPTION}")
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
