# The start-up scripts: the JavaScript files of oriel/scripts/ become one generated C++ source
# of oriel_core, each file a string constant in oriel::script_sources. The assembly that fills
# in their placeholders is oriel/core/bridge/startup_scripts.cpp.
#
# This file has two roles: included by oriel/CMakeLists.txt it adds the build step; run with
# "cmake -P" (by that step) it writes the generated source.

set(ORIEL_SCRIPT_NAMES message_shim post_message window_list main global_object)
# Ends each raw string literal; a script that contains it fails the build.
set(ORIEL_SCRIPT_DELIMITER "oriel_js")

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: -DSCRIPTS_DIR=... -DOUTPUT=...
  set(text "// Generated from oriel/scripts/*.js by oriel/cmake/scripts.cmake. Do not edit.\n")
  string(APPEND text "#include <string_view>\n\nnamespace oriel::script_sources {\n")
  foreach(name ${ORIEL_SCRIPT_NAMES})
    file(READ "${SCRIPTS_DIR}/${name}.js" content)
    string(FIND "${content}" ")${ORIEL_SCRIPT_DELIMITER}\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${name}.js contains the text that ends its embedded literal: )${ORIEL_SCRIPT_DELIMITER}\"")
    endif()
    string(APPEND text "extern const std::string_view ${name};\n")
    string(APPEND text "const std::string_view ${name} = R\"${ORIEL_SCRIPT_DELIMITER}(${content})${ORIEL_SCRIPT_DELIMITER}\";\n")
  endforeach()
  string(APPEND text "}  // namespace oriel::script_sources\n")
  file(WRITE "${OUTPUT}" "${text}")
  return()
endif()

set(ORIEL_SCRIPTS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/scripts)
set(ORIEL_SCRIPT_SOURCES_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/startup_script_sources.cpp)
set(ORIEL_SCRIPT_FILES)
foreach(name ${ORIEL_SCRIPT_NAMES})
  list(APPEND ORIEL_SCRIPT_FILES ${ORIEL_SCRIPTS_DIR}/${name}.js)
endforeach()

add_custom_command(
  OUTPUT ${ORIEL_SCRIPT_SOURCES_CPP}
  COMMAND ${CMAKE_COMMAND} -DSCRIPTS_DIR=${ORIEL_SCRIPTS_DIR} -DOUTPUT=${ORIEL_SCRIPT_SOURCES_CPP}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${ORIEL_SCRIPT_FILES} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the start-up scripts"
  VERBATIM)
target_sources(oriel_core PRIVATE ${ORIEL_SCRIPT_SOURCES_CPP})
