# brotli_bench compares our decoder with libbrotlidec, which only the benchmark links; it reads
# the local site's files as its small inputs.
if(TARGET brotli_bench)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUMIVAR_BROTLI_BENCH_REFERENCE REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
  target_link_libraries(brotli_bench PRIVATE PkgConfig::LUMIVAR_BROTLI_BENCH_REFERENCE)
  target_include_directories(brotli_bench PRIVATE ${CMAKE_SOURCE_DIR}/oriel/tests)
  target_compile_definitions(brotli_bench PRIVATE LUMIVAR_SITE_DIR="${LUMIVAR_SITE_DIR}")
endif()
