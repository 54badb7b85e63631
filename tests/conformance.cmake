# The conformance suite: what every backend must do, written once (tests/conformance/*_test.cpp)
# and compiled into one program per backend with that backend's driver. A case that a platform
# cannot show is skipped with a reason that names the case and the platform.
set(LUMIVAR_CONFORMANCE ${CMAKE_CURRENT_SOURCE_DIR}/conformance)
file(GLOB LUMIVAR_CONFORMANCE_CASES CONFIGURE_DEPENDS ${LUMIVAR_CONFORMANCE}/*_test.cpp)

function(lumivar_conformance_program name driver)
  add_executable(${name} ${LUMIVAR_CONFORMANCE_CASES} ${LUMIVAR_CONFORMANCE}/conformance.cpp
    ${LUMIVAR_CONFORMANCE}/${driver})
  target_include_directories(${name} PRIVATE ${LUMIVAR_CONFORMANCE})
  target_link_libraries(${name} PRIVATE oriel_port oriel_core GTest::gtest ${ARGN})
endfunction()

# The recording backend, on the build machine (sanitizer builds included: it is cheap).
if(NOT CMAKE_CROSSCOMPILING)
  lumivar_conformance_program(conformance_recording recording_driver.cpp oriel_recording_backend)
  gtest_discover_tests(conformance_recording DISCOVERY_MODE PRE_TEST TEST_PREFIX conformance.recording.)
endif()

# GTK and WebKitGTK on an X server of its own. Not in sanitizer builds, for the reason the
# end-to-end tests give (tests/e2e.cmake).
if(ORIEL_BACKEND STREQUAL "gtk" AND NOT LUMIVAR_SANITIZE)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUMIVAR_CONFORMANCE_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11)
  lumivar_conformance_program(conformance_gtk gtk_driver.cpp oriel_backend
    PkgConfig::LUMIVAR_CONFORMANCE_GTK)
  target_sources(conformance_gtk PRIVATE ${LUMIVAR_CONFORMANCE}/x11_outside.cpp)
  # Drags come from the end-to-end tests' drag tool (tests/e2e.cmake), as from a file manager.
  target_compile_definitions(conformance_gtk PRIVATE ORIEL_CONFORMANCE_DRAG_TOOL="$<TARGET_FILE:e2e_drag>")
  add_dependencies(conformance_gtk e2e_drag)
  add_test(NAME conformance.gtk
    COMMAND ${LUMIVAR_CONFORMANCE}/with_xvfb.sh $<TARGET_FILE:conformance_gtk>)
  set_tests_properties(conformance.gtk PROPERTIES TIMEOUT 320)
endif()

# Win32 and WebView2 under Wine, with the stand-in runtime shipped beside the program as a fixed
# runtime, on an X display of its own (tests/windows/with_display.sh).
if(WIN32 AND CMAKE_CROSSCOMPILING AND ORIEL_BACKEND STREQUAL "win32")
  lumivar_conformance_program(conformance_win32 win32_driver.cpp oriel_backend)
  # The driver shares the backend's text conversions and the Windows tests' drag source.
  target_include_directories(conformance_win32 PRIVATE ${CMAKE_SOURCE_DIR}/oriel/backend/win32
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/support)
  set(LUMIVAR_CONFORMANCE_DIR ${CMAKE_BINARY_DIR}/conformance)
  set_target_properties(conformance_win32 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LUMIVAR_CONFORMANCE_DIR})
  add_dependencies(conformance_win32 standin_runtime)
  add_custom_command(TARGET conformance_win32 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:standin_runtime>
            ${LUMIVAR_CONFORMANCE_DIR}/conformance-runtime/EBWebView/x64/EmbeddedBrowserWebView.dll)
  add_test(NAME windows.conformance
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/with_display.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-run.sh ${CMAKE_BINARY_DIR}
            $<TARGET_FILE:conformance_win32>)
  set_tests_properties(windows.conformance PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 600
    RUN_SERIAL TRUE)
endif()
