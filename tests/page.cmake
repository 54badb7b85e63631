# The start-up scripts in a real Chromium (tests/page): the scripts come from lumivar-dev, so the
# suite runs where that tool runs, and once per build tree that is not a sanitizer build (the
# suite tests JavaScript; the sanitizers have nothing to add there).
if(NOT CMAKE_CROSSCOMPILING AND NOT LUMIVAR_SANITIZE)
  add_test(NAME page_scripts
    COMMAND ${CMAKE_COMMAND} -E env LUMIVAR_DEV_TOOL=$<TARGET_FILE:lumivar-dev>
            ORIEL_PROTOCOL=${ORIEL_PROTOCOL_EXPORT}
            bash ${CMAKE_CURRENT_SOURCE_DIR}/page/run.sh)
  # npm ci on the first run needs the registry; later runs take tens of seconds.
  set_tests_properties(page_scripts PROPERTIES TIMEOUT 600 LABELS page)
endif()
