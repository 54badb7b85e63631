# End-to-end tests: the real client and lumivar-dev, each case in an X server of its own (Xvfb),
# with the GTK backend. Sanitizer builds leave them out: WebKit's own processes are not built
# with the sanitizers, and the cases would only repeat the same engine runs.
if(ORIEL_BACKEND STREQUAL "gtk" AND NOT LUMIVAR_SANITIZE)
  find_package(X11 REQUIRED)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)

  add_executable(e2e_x11 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/x11_tool.c)
  target_link_libraries(e2e_x11 PRIVATE X11::X11 X11::Xtst)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(E2E_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 x11 xtst)
  add_executable(e2e_drag ${CMAKE_CURRENT_SOURCE_DIR}/e2e/drag_tool.c)
  target_link_libraries(e2e_drag PRIVATE PkgConfig::E2E_GTK)

  # Each file of cases names its own; every case is one test, run in an X server of its own.
  foreach(cases_file cases.py browser_cases.py daily_cases.py)
    set(E2E_CASES_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${cases_file})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${E2E_CASES_SCRIPT})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ORIEL_PROTOCOL=${ORIEL_PROTOCOL_EXPORT}
        ${Python3_EXECUTABLE} ${E2E_CASES_SCRIPT} --list
      OUTPUT_VARIABLE E2E_CASES OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" E2E_CASES "${E2E_CASES}")
    foreach(case ${E2E_CASES})
      add_test(NAME e2e_${case}
        COMMAND Python3::Interpreter ${E2E_CASES_SCRIPT}
          --dev $<TARGET_FILE:lumivar-dev> --client $<TARGET_FILE:lumivar> --x11 $<TARGET_FILE:e2e_x11>
          --drag $<TARGET_FILE:e2e_drag> ${case})
      set_tests_properties(e2e_${case} PROPERTIES TIMEOUT 300 LABELS e2e
        ENVIRONMENT "E2E_ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR};ORIEL_PROTOCOL=${ORIEL_PROTOCOL_EXPORT}")
    endforeach()
  endforeach()
endif()
