# The Brotli decoder's shared tables (static dictionary, word transforms, literal context lookup)
# are written at build time from the build machine's Brotli library, never kept in the
# repository. The generator is a Python script that runs on the build machine, so the Windows
# cross build uses the same step.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ORIEL_BROTLI_GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/core/brotli/generate_static_data.py)
set(ORIEL_BROTLI_STATIC_DATA ${CMAKE_CURRENT_BINARY_DIR}/generated/brotli/static_data.cpp)

add_custom_command(
  OUTPUT ${ORIEL_BROTLI_STATIC_DATA}
  COMMAND Python3::Interpreter ${ORIEL_BROTLI_GENERATOR} ${ORIEL_BROTLI_STATIC_DATA}
  DEPENDS ${ORIEL_BROTLI_GENERATOR}
  COMMENT "Generating the Brotli dictionary and transforms from libbrotlicommon"
  VERBATIM)

target_sources(oriel_core PRIVATE ${ORIEL_BROTLI_STATIC_DATA})
