# The end-to-end benchmarks' own bookkeeping (no program is started): a run that could not be
# measured is reported as missing and the others still count. Linux builds only, where the
# benchmarks run.
if(NOT CMAKE_CROSSCOMPILING AND NOT LUMIVAR_SANITIZE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME bench_load_reports_runs_without_samples
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/bench/e2e/load_test.py)
endif()
