# brotli_test compares our decoder with the system's Brotli library, which only the test links.
if(TARGET brotli_test)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUMIVAR_BROTLI_REFERENCE REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
  target_link_libraries(brotli_test PRIVATE PkgConfig::LUMIVAR_BROTLI_REFERENCE)
endif()
