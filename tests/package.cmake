# The Debian package, made by CPack from this build tree, checked as a user gets it: its contents,
# lintian, and the packaged client unpacked into a throwaway root and run under Xvfb. The run
# needs root, for a mount namespace of its own (see tests/package/package_test.py): without it
# the test reports itself skipped after checking the contents.
if(ORIEL_BACKEND STREQUAL "gtk" AND NOT LUMIVAR_SANITIZE AND TARGET e2e_x11)
  add_test(NAME package.debian
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/package/package_test.py
      --build ${CMAKE_BINARY_DIR} --x11 $<TARGET_FILE:e2e_x11> --name ${PROJECT_NAME} --version ${PROJECT_VERSION}
      --product ${LUMIVAR_PRODUCT_NAME} --bundle-id ${LUMIVAR_BUNDLE_IDENTIFIER})
  set_tests_properties(package.debian PROPERTIES TIMEOUT 900 LABELS package SKIP_RETURN_CODE 77
    ENVIRONMENT ORIEL_PROTOCOL=${ORIEL_PROTOCOL_EXPORT})
endif()
