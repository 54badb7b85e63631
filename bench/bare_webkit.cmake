# bare_webkit: the smallest WebKitGTK program doing what the client does for the welcome page, the
# baseline of the end-to-end figures (bench/e2e/bench.py).
if(ORIEL_BACKEND STREQUAL "gtk")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BARE_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  add_executable(bare_webkit ${CMAKE_CURRENT_SOURCE_DIR}/bare_webkit.cpp)
  target_link_libraries(bare_webkit PRIVATE PkgConfig::BARE_WEBKIT)
  target_compile_definitions(bare_webkit PRIVATE BARE_SITE_DIR="${LUMIVAR_SITE_DIR}")
endif()

# answer_clock: preloaded into both programs by bench/e2e/bench.py to time each round trip natively.
if(ORIEL_BACKEND STREQUAL "gtk")
  add_library(answer_clock SHARED ${CMAKE_CURRENT_SOURCE_DIR}/answer_clock.cpp)
  target_link_libraries(answer_clock PRIVATE PkgConfig::BARE_WEBKIT ${CMAKE_DL_LIBS})
endif()
