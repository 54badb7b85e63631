# brotli_test compares our decoder with the system's Brotli library, which only the test links.
# It also decodes fixed vectors that the build machine's encoder writes at build time: the
# Windows build has no Brotli library of its own, so there the vectors and the hand-made streams
# are all it checks.
if(NOT TARGET brotli_test)
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(LUMIVAR_BROTLI_VECTORS_SCRIPT ${CMAKE_SOURCE_DIR}/oriel/tests/brotli_vectors.py)
set(LUMIVAR_BROTLI_VECTORS ${CMAKE_CURRENT_BINARY_DIR}/generated/brotli_vectors.inc)
add_custom_command(
  OUTPUT ${LUMIVAR_BROTLI_VECTORS}
  COMMAND Python3::Interpreter ${LUMIVAR_BROTLI_VECTORS_SCRIPT} ${LUMIVAR_BROTLI_VECTORS}
  DEPENDS ${LUMIVAR_BROTLI_VECTORS_SCRIPT}
  COMMENT "Writing Brotli test vectors with libbrotlienc"
  VERBATIM)
add_custom_target(brotli_test_vectors DEPENDS ${LUMIVAR_BROTLI_VECTORS})
add_dependencies(brotli_test brotli_test_vectors)
target_compile_definitions(brotli_test PRIVATE LUMIVAR_BROTLI_VECTORS="${LUMIVAR_BROTLI_VECTORS}")

if(CMAKE_CROSSCOMPILING)
  target_compile_definitions(brotli_test PRIVATE LUMIVAR_BROTLI_REFERENCE=0)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUMIVAR_BROTLI_REFERENCE REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
  target_link_libraries(brotli_test PRIVATE PkgConfig::LUMIVAR_BROTLI_REFERENCE)
  target_compile_definitions(brotli_test PRIVATE LUMIVAR_BROTLI_REFERENCE=1)
endif()
