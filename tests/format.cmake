# The sources against .clang-format: once, in the native build trees that are not sanitizer
# builds (the check reads the repository, not the build).
if(NOT CMAKE_CROSSCOMPILING AND NOT LUMIVAR_SANITIZE)
  add_test(NAME format COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-format.sh)
endif()
