# origin_fuzz compiles the internal origin's sources into itself, so that they carry libFuzzer's
# coverage instrumentation (the libraries are built without it); its own copies take the place of
# the library's.
if(TARGET origin_fuzz)
  file(GLOB ORIGIN_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/oriel/core/site/*.cpp)
  target_sources(origin_fuzz PRIVATE ${ORIGIN_FUZZ_SOURCES})
  target_include_directories(origin_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/oriel/include)
endif()
