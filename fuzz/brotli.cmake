# brotli_fuzz compares our decoder with libbrotlidec, which only the fuzzer links.
# brotli_seeds.py writes a starting corpus of encoder output for longer runs.
if(TARGET brotli_fuzz)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUMIVAR_BROTLI_FUZZ_REFERENCE REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
  target_link_libraries(brotli_fuzz PRIVATE PkgConfig::LUMIVAR_BROTLI_FUZZ_REFERENCE)
  target_include_directories(brotli_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/oriel/tests)
endif()
