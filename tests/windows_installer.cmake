# The Windows installer under Wine, each suite in fresh prefixes of its own: installing with a
# runtime already there, the installed client against the stand-in runtime, an upgrade in place
# with signed files, a running client, and uninstalling; and a machine without a runtime, where
# the installer fetches a stand-in bootstrapper from a loopback server (or cannot).
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING) OR NOT TARGET installer)
  return()
endif()

# Downloaded and run by the installer in place of the vendor's bootstrapper.
add_executable(standin_bootstrapper ${CMAKE_CURRENT_SOURCE_DIR}/windows/standin_bootstrapper/standin_bootstrapper.cpp)
set_target_properties(standin_bootstrapper PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine/standin)

# The installer as the installer target makes it (without a certificate in the environment of
# the test run, unsigned).
add_test(NAME windows.installer_build COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target installer)
set_tests_properties(windows.installer_build PROPERTIES FIXTURES_SETUP installer LABELS installer TIMEOUT 600
  ENVIRONMENT "LUMIVAR_SIGNING_CERTIFICATE=;LUMIVAR_SIGNING_KEY=")

find_program(LUMIVAR_INSTALLER_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(installer_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/installer_test.py)
set(common
  --wine-run ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-run.sh
  --build ${CMAKE_BINARY_DIR}
  --installer ${LUMIVAR_INSTALLER}
  --settings ${LUMIVAR_INSTALLER_SETTINGS}
  --builder ${CMAKE_SOURCE_DIR}/packaging/windows/build_installer.cmake
  --runtime $<TARGET_FILE:standin_runtime>
  --bootstrapper $<TARGET_FILE:standin_bootstrapper>)
foreach(suite IN ITEMS lifecycle runtime_download)
  add_test(NAME windows.installer_${suite}
    COMMAND ${LUMIVAR_INSTALLER_PYTHON3} ${installer_test} ${common} ${suite})
  set_tests_properties(windows.installer_${suite} PROPERTIES FIXTURES_REQUIRED installer TIMEOUT 900 LABELS installer)
endforeach()

# What the installer build made beside the installer: the notices name every library the program
# carries; a signed build, stripped of its signatures, is the unsigned build; the checksums hold.
add_test(NAME windows.installer_notices
  COMMAND ${LUMIVAR_INSTALLER_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/package/notices_check.py
    --program ${LUMIVAR_INSTALLER}.stage/lumivar.exe --notices ${LUMIVAR_INSTALLER}.stage/THIRD-PARTY-NOTICES
    --map $<TARGET_PROPERTY:lumivar,LUMIVAR_LINK_MAP> --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR})
add_test(NAME windows.installer_signing
  COMMAND ${LUMIVAR_INSTALLER_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/windows/signing_test.py
    --settings ${LUMIVAR_INSTALLER_SETTINGS} --builder ${CMAKE_SOURCE_DIR}/packaging/windows/build_installer.cmake
    --installer ${LUMIVAR_INSTALLER})
set_tests_properties(windows.installer_notices windows.installer_signing PROPERTIES
  FIXTURES_REQUIRED installer TIMEOUT 600 LABELS installer)
