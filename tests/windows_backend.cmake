# The Windows backend's own pieces under Wine: the system opener with a program of ours that
# records its arguments, window queries and events on plain windows, the drop target, the
# hand-over of window queries to the main thread, and the runtime loader against registry and
# folder layouts with copies of the stand-in runtime. The programs make real windows, so they run on
# an X display of their own (tests/windows/with_display.sh).
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING) OR NOT ORIEL_BACKEND STREQUAL "win32")
  return()
endif()

set(LUMIVAR_WIN32_BACKEND_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/windows/backend)
set(LUMIVAR_WIN32_BACKEND_TEST_DIR ${CMAKE_BINARY_DIR}/win32-backend-tests)

add_executable(argv_recorder ${LUMIVAR_WIN32_BACKEND_TESTS}/argv_recorder.cpp)
target_link_libraries(argv_recorder PRIVATE shell32)

file(GLOB LUMIVAR_WIN32_BACKEND_TEST_SOURCES CONFIGURE_DEPENDS ${LUMIVAR_WIN32_BACKEND_TESTS}/*_test.cpp)
add_executable(win32_backend_test ${LUMIVAR_WIN32_BACKEND_TEST_SOURCES} ${LUMIVAR_WIN32_BACKEND_TESTS}/main.cpp)
target_include_directories(win32_backend_test PRIVATE ${CMAKE_SOURCE_DIR}/oriel/backend/win32 ${LUMIVAR_WIN32_BACKEND_TESTS}
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/support)
target_link_libraries(win32_backend_test PRIVATE oriel_backend oriel_core GTest::gtest
  user32 gdi32 ole32 shell32 advapi32 uuid)
# A library with neither the runtime's entry nor a version resource, for the loader's test.
add_library(not_a_runtime SHARED ${LUMIVAR_WIN32_BACKEND_TESTS}/not_a_runtime.cpp)
set_target_properties(not_a_runtime PROPERTIES PREFIX "")
add_dependencies(win32_backend_test argv_recorder standin_runtime not_a_runtime)
# The loader's test lays out runtime folders with copies of the stand-in runtime found here.
add_custom_command(TARGET win32_backend_test POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:standin_runtime> ${LUMIVAR_WIN32_BACKEND_TEST_DIR}/standin/EmbeddedBrowserWebView.dll)
# The opener's test finds the recording program beside itself, the loader's test its library.
set_target_properties(win32_backend_test argv_recorder not_a_runtime PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${LUMIVAR_WIN32_BACKEND_TEST_DIR})

# The loader's cases run as a test of their own, the rest of the program as another. Each holds
# the prefix to itself; run alone, so that no other program waits out its time on the lock.
set(LUMIVAR_LOADER_CASES "Loader*:BrowserVersion*:EnvironmentOptions*")
add_test(NAME windows.win32_backend
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/with_display.sh ${LUMIVAR_WINE_RUN} ${CMAKE_BINARY_DIR}
          $<TARGET_FILE:win32_backend_test> --gtest_filter=-${LUMIVAR_LOADER_CASES})
add_test(NAME windows.loader
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/with_display.sh ${LUMIVAR_WINE_RUN} ${CMAKE_BINARY_DIR}
          $<TARGET_FILE:win32_backend_test> --gtest_filter=${LUMIVAR_LOADER_CASES})
set_tests_properties(windows.win32_backend windows.loader PROPERTIES FIXTURES_REQUIRED wine_prefix
  TIMEOUT 600 RUN_SERIAL TRUE)
