# The Windows build's own suites: the icu.dll test double and its conformance cases, the Wine
# prefix that every Windows test program runs in, the checks of the built executable and its
# runs under Wine.

# The double's cases run on Linux against the real ICU, which keeps the double honest.
add_executable(icu_double_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/icu/icu_double_test.cpp)
target_link_libraries(icu_double_test PRIVATE ICU::uc ICU::i18n GTest::gtest GTest::gtest_main)
gtest_discover_tests(icu_double_test DISCOVERY_MODE PRE_TEST)

if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
  return()
endif()

# Wine ships no icu.dll: the Windows test programs and the client load this double instead,
# found through WINEPATH (tests/windows/wine-run.sh).
add_library(icu_double SHARED
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/icu/chars.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/icu/errors.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/icu/idna.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/icu/regex.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/icu/utf.cpp)
target_include_directories(icu_double PRIVATE ${LUMIVAR_BORROWED_icu})
target_compile_definitions(icu_double PRIVATE U_DISABLE_RENAMING=1 U_SHOW_CPLUSPLUS_API=0)
set_target_properties(icu_double PROPERTIES
  PREFIX ""
  OUTPUT_NAME icu
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine/dlls
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine/import)

# Cases whose subject is ICU's own behaviour, which the double does not reproduce: they run in
# the Linux build against the real library and are disabled here. One entry each:
# "test program|test name|reason".
set(LUMIVAR_REAL_ICU_ONLY
  "url_test|UrlSuite.EveryEntryPassesOrIsListed|the conformance data's international hosts need UTS #46 mapping, normalisation and validity tables")

# Test programs that need the build machine itself (a library with no Windows build here, POSIX
# process calls): they are not built for Windows. One entry each: "test program|reason".
# None at present.
set(LUMIVAR_LINUX_ONLY_PROGRAMS)

# ctest learns the case names only when it discovers them, so the entries are applied by a
# script that ctest reads after the discovery of the program's directory.
function(lumivar_disable_discovered program name reason)
  get_target_property(program_dir ${program} SOURCE_DIR)
  string(MAKE_C_IDENTIFIER "${program}-${name}" id)
  set(hook ${CMAKE_BINARY_DIR}/wine/disabled/${id}.cmake)
  file(GENERATE OUTPUT ${hook} CONTENT
"# ${reason}
list(FIND ${program}_TESTS \"${name}\" found)
if(NOT found EQUAL -1 OR \"${name}\" STREQUAL \"${program}_NOT_BUILT\")
  set_tests_properties(\"${name}\" PROPERTIES DISABLED TRUE)
endif()
")
  set_property(DIRECTORY ${program_dir} APPEND PROPERTY TEST_INCLUDE_FILES ${hook})
endfunction()

foreach(entry IN LISTS LUMIVAR_REAL_ICU_ONLY LUMIVAR_LINUX_ONLY_PROGRAMS)
  string(REPLACE "|" ";" fields "${entry}")
  list(LENGTH fields count)
  list(GET fields 0 program)
  if(NOT TARGET ${program})
    message(WARNING "tests/windows.cmake: ${program} is no test program; remove its entry")
    continue()
  endif()
  if(count EQUAL 2)
    # Not built, so ctest lists the program's placeholder test instead of its cases.
    list(GET fields 1 reason)
    set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    lumivar_disable_discovered(${program} ${program}_NOT_BUILT "${reason}")
  else()
    list(GET fields 1 name)
    list(GET fields 2 reason)
    lumivar_disable_discovered(${program} ${name} "${reason}")
  endif()
endforeach()

# One fresh prefix per test run, made before the tests that need a clean one.
set(LUMIVAR_WINE_RUN ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-run.sh)
add_test(NAME windows.wine_prefix COMMAND ${LUMIVAR_WINE_RUN} --fresh-prefix ${CMAKE_BINARY_DIR})
set_tests_properties(windows.wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)

# Before ctest discovers the test programs' cases (it runs each under Wine, with a short time
# limit), the prefix must exist and Wine's services must be up.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/wine/warm-up.cmake CONTENT
  "execute_process(COMMAND \"${LUMIVAR_WINE_RUN}\" --warm-up \"${CMAKE_BINARY_DIR}\" TIMEOUT 300)\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/wine/warm-up.cmake)

# The executable as Windows reads it: header, imports, resources, the pixel copy of the icon.
# python3-pefile belongs to Debian's own Python.
find_program(LUMIVAR_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT LUMIVAR_SYSTEM_PYTHON3)
  set(LUMIVAR_SYSTEM_PYTHON3 python3)
endif()
add_test(NAME windows.executable
  COMMAND ${LUMIVAR_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_executable.py
          $<TARGET_FILE:lumivar> --source ${CMAKE_SOURCE_DIR}
          --identity ${CMAKE_BINARY_DIR}/host/generated/lumivar_identity.hpp)

# The client under Wine, in the run's fresh prefix: no WebView2 runtime there, so start-up fails.
add_test(NAME windows.no_webview2_runtime
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/no_runtime_test.sh ${LUMIVAR_WINE_RUN} $<TARGET_FILE:lumivar> ${CMAKE_BINARY_DIR})
set_tests_properties(windows.no_webview2_runtime PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 400)

# A stand-in for the web view runtime's client library, built with the same compiler: the
# client under Wine finds it the way it finds a real runtime, and it records what the client
# does and plays a scripted page against it.
# It carries a version resource, as a runtime's client library does.
set(LUMIVAR_STANDIN_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/standin_runtime_resources.obj)
add_custom_command(
  OUTPUT ${LUMIVAR_STANDIN_RESOURCES}
  COMMAND ${CMAKE_RC_COMPILER} --language 0x409 --input-format rc --output-format coff
          --input ${CMAKE_CURRENT_SOURCE_DIR}/windows/standin_runtime/standin_runtime.rc
          --output ${LUMIVAR_STANDIN_RESOURCES}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/standin_runtime/standin_runtime.rc
  COMMENT "Compiling the stand-in runtime's resources"
  VERBATIM)
set_source_files_properties(${LUMIVAR_STANDIN_RESOURCES} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
add_library(standin_runtime SHARED ${CMAKE_CURRENT_SOURCE_DIR}/windows/standin_runtime/standin_runtime.cpp
  ${LUMIVAR_STANDIN_RESOURCES})
target_link_libraries(standin_runtime PRIVATE nlohmann_json::nlohmann_json user32 ole32)
set_target_properties(standin_runtime PROPERTIES
  PREFIX ""
  OUTPUT_NAME EmbeddedBrowserWebView
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine/standin
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine/standin/import)

# The client against the stand-in: the web view's setup, the bridge, the internal origin and
# closing, under Wine in the run's prefix.
add_test(NAME windows.web_view
  COMMAND ${LUMIVAR_SYSTEM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/windows/web_view_test.py
          --wine-run ${LUMIVAR_WINE_RUN} --program $<TARGET_FILE:lumivar> --runtime $<TARGET_FILE:standin_runtime>
          --build ${CMAKE_BINARY_DIR} --site ${CMAKE_SOURCE_DIR}/src)
set_tests_properties(windows.web_view PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 400
  ENVIRONMENT "ORIEL_PROTOCOL=${ORIEL_PROTOCOL_EXPORT}")
