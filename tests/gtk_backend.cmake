# The GTK backend's own pieces that need no display: where downloads land and under which name,
# and which addresses a page's navigation may follow.
if(NOT ORIEL_BACKEND STREQUAL "gtk")
  return()
endif()

file(GLOB LUMIVAR_GTK_BACKEND_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/gtk_backend/*_test.cpp)
add_executable(gtk_backend_test ${LUMIVAR_GTK_BACKEND_TEST_SOURCES})
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUMIVAR_GTK_BACKEND_TEST REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
target_include_directories(gtk_backend_test PRIVATE ${CMAKE_SOURCE_DIR}/oriel/backend/gtk)
target_link_libraries(gtk_backend_test PRIVATE oriel_backend oriel_core PkgConfig::LUMIVAR_GTK_BACKEND_TEST
  GTest::gtest GTest::gtest_main)
gtest_discover_tests(gtk_backend_test DISCOVERY_MODE PRE_TEST)

# The backend's widgets that need a display, on an X server of their own. Sanitizer builds leave
# them out, as they leave out the conformance and end-to-end runs: GTK and fontconfig keep caches
# for the process's life, which the leak checker reports as leaks of ours.
if(LUMIVAR_SANITIZE)
  return()
endif()
file(GLOB LUMIVAR_GTK_DISPLAY_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/gtk_display/*_test.cpp)
add_executable(gtk_display_test ${LUMIVAR_GTK_DISPLAY_TEST_SOURCES})
target_include_directories(gtk_display_test PRIVATE ${CMAKE_SOURCE_DIR}/oriel/backend/gtk)
target_link_libraries(gtk_display_test PRIVATE oriel_backend oriel_core
  PkgConfig::LUMIVAR_GTK_BACKEND_TEST GTest::gtest GTest::gtest_main)
add_test(NAME gtk_display
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/conformance/with_xvfb.sh $<TARGET_FILE:gtk_display_test>)
set_tests_properties(gtk_display PROPERTIES TIMEOUT 120)
