# Which folder may include which, as include-rules.txt writes it down; the fixture shows that the
# check finds an include across a wall (from a C++ and from an Objective-C++ source), a build file
# that names a private folder its own folder may not include (and lets one that may), one include
# into another backend, and a source that no rule covers. Once, in the native build trees that
# are not sanitizer builds (the check reads the repository, not the build).
if(NOT CMAKE_CROSSCOMPILING AND NOT LUMIVAR_SANITIZE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME include_rules
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-include-rules.py ${CMAKE_SOURCE_DIR})
  add_test(NAME include_rules_fixture
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-include-rules.py
            ${CMAKE_CURRENT_SOURCE_DIR}/include_rules_fixture)
  set_tests_properties(include_rules_fixture PROPERTIES
    PASS_REGULAR_EXPRESSION
    "app/main.cpp:2: app may not include inner.hpp[^\n]*\napp/view.mm:2: app may not include inner.hpp[^\n]*\nbackend/a/CMakeLists.txt:1: names core, whose headers are private\nbackend/a/window.cpp:2: backend/a may not include ../b/window.hpp[^\n]*\nstray/loose.cpp: in no folder"
    FAIL_REGULAR_EXPRESSION "tools/")
endif()
