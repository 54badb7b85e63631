# A misspelt window backend stops the configuration with the choices named; it never builds the
# backend without a window in its place. The check comes before anything is probed, so the test
# configures a scratch folder in well under a second.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME configure_refuses_an_unknown_backend
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${CMAKE_CURRENT_BINARY_DIR}/unknown_backend
            -DORIEL_BACKEND=gkt)
  # CMake wraps the message's lines where it likes: any space may be a line break.
  string(REPLACE " " "[ \n]+" expected
    "ORIEL_BACKEND is \"gkt\", which is not a window backend; the choices are: auto, none, gtk, win32")
  set_tests_properties(configure_refuses_an_unknown_backend PROPERTIES
    PASS_REGULAR_EXPRESSION "${expected}")
endif()
