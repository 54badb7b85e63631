# The shipped client carries no test code: neither its link line nor its bytes name anything of
# the test support, the recording backend or GoogleTest; the developer tool, which links them on
# purpose, shows that the check finds them. The interpreter by its path: a Windows build runs
# test programs under Wine, but this test runs on the build machine.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME shipped_client_carries_no_test_code
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/shipped_client/no_test_code.py
          ${CMAKE_BINARY_DIR}
          --shipped $<TARGET_FILE:lumivar>
          --tool $<TARGET_FILE:lumivar-dev>
          --test-library $<TARGET_FILE_NAME:oriel_testing> $<TARGET_FILE_NAME:oriel_recording_backend>)
