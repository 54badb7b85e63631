# The page protocol's table (protocol.json) becomes, when the build is configured, the headers of
# the application API, the port and the core, and the export that the tests read. Editing the
# table or its generator configures the build again, so nothing built can lag behind it.
#
# Sets ORIEL_PROTOCOL_DIR (the generated tree: include/, port/include/, core/) and
# ORIEL_PROTOCOL_EXPORT (the JSON export), for every folder of the build.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ORIEL_PROTOCOL_TABLE ${CMAKE_CURRENT_LIST_DIR}/protocol.json)
set(ORIEL_PROTOCOL_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/generate.py)
set(ORIEL_PROTOCOL_DIR ${CMAKE_BINARY_DIR}/oriel/generated/protocol)
set(ORIEL_PROTOCOL_EXPORT ${ORIEL_PROTOCOL_DIR}/protocol.json)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${ORIEL_PROTOCOL_TABLE} ${ORIEL_PROTOCOL_GENERATOR})
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${ORIEL_PROTOCOL_GENERATOR} ${ORIEL_PROTOCOL_TABLE} ${ORIEL_PROTOCOL_DIR}
  COMMAND_ERROR_IS_FATAL ANY)
