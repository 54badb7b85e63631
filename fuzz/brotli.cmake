# brotli_fuzz compares our decoder with libbrotlidec, which only the fuzzer links.
# brotli_seeds.py writes a starting corpus of encoder output for longer runs.
if(TARGET brotli_fuzz)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUMIVAR_BROTLI_FUZZ_REFERENCE REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
  # The decoder's own sources again, with coverage instrumentation, so that libFuzzer is guided
  # by the decoder's branches (oriel_core itself is built without it). Their symbols take the
  # place of oriel_core's copies; the generated tables still come from oriel_core.
  file(GLOB LUMIVAR_BROTLI_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/oriel/core/brotli/*.cpp)
  add_library(brotli_fuzz_decoder OBJECT ${LUMIVAR_BROTLI_FUZZ_SOURCES})
  target_compile_options(brotli_fuzz_decoder PRIVATE -fsanitize=fuzzer-no-link)
  target_include_directories(brotli_fuzz_decoder PRIVATE ${CMAKE_SOURCE_DIR}/oriel/core ${CMAKE_SOURCE_DIR}/oriel/include)
  target_link_libraries(brotli_fuzz PRIVATE brotli_fuzz_decoder PkgConfig::LUMIVAR_BROTLI_FUZZ_REFERENCE)
  target_include_directories(brotli_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/oriel/tests)
endif()
