# The Windows installer: cmake --build --preset windows --target installer writes
# <product>-<version>-x64-setup.exe into the build tree (NSIS, run by build_installer.cmake).

# Where the installer fetches the WebView2 runtime's bootstrapper when the machine has no runtime.
set(LUMIVAR_WEBVIEW2_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
  CACHE STRING "Address of the WebView2 runtime's download bootstrapper")
# The publisher whose Authenticode signature the downloaded bootstrapper must carry (the name its
# signing certificate shows); anything else is deleted unrun.
set(LUMIVAR_WEBVIEW2_BOOTSTRAPPER_SIGNER "Microsoft Corporation"
  CACHE STRING "Signer that the WebView2 runtime's download bootstrapper must be signed by")
# Signing: both empty means the environment variables of the same names are read when the
# installer is built; without a certificate the files stay unsigned.
set(LUMIVAR_SIGNING_CERTIFICATE "" CACHE FILEPATH "Authenticode certificate (PEM) for the Windows files")
set(LUMIVAR_SIGNING_KEY "" CACHE FILEPATH "Private key of LUMIVAR_SIGNING_CERTIFICATE")

find_program(LUMIVAR_MAKENSIS makensis)

set(LUMIVAR_INSTALLER ${CMAKE_BINARY_DIR}/${LUMIVAR_PRODUCT_NAME}-${PROJECT_VERSION}-x64-setup.exe)
set(LUMIVAR_INSTALLER_SETTINGS ${CMAKE_BINARY_DIR}/packaging/installer-settings.cmake)
# Each value can be overridden with -D when build_installer.cmake is run by hand or by a test.
set(settings "")
foreach(pair IN ITEMS
    "PRODUCT_NAME=${LUMIVAR_PRODUCT_NAME}"
    "VERSION=${PROJECT_VERSION}"
    "DESCRIPTION=${PROJECT_DESCRIPTION}"
    "BUNDLE_ID=${LUMIVAR_BUNDLE_IDENTIFIER}"
    "EXE=$<TARGET_FILE:lumivar>"
    "EXE_NAME=$<TARGET_FILE_NAME:lumivar>"
    "ICON=${CMAKE_SOURCE_DIR}/host/icons/icon.ico"
    "OUTPUT=${LUMIVAR_INSTALLER}"
    "BOOTSTRAPPER_URL=${LUMIVAR_WEBVIEW2_BOOTSTRAPPER_URL}"
    "BOOTSTRAPPER_SIGNER=${LUMIVAR_WEBVIEW2_BOOTSTRAPPER_SIGNER}"
    "CERTIFICATE=${LUMIVAR_SIGNING_CERTIFICATE}"
    "KEY=${LUMIVAR_SIGNING_KEY}"
    "NSI=${CMAKE_CURRENT_SOURCE_DIR}/windows/installer.nsi"
    "SIGN_SCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/windows/sign.sh"
    "MAKENSIS=${LUMIVAR_MAKENSIS}"
    "SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "BUILD_DIR=${CMAKE_BINARY_DIR}"
    "LINK_MAP=$<TARGET_PROPERTY:lumivar,LUMIVAR_LINK_MAP>"
    "PYTHON=${LUMIVAR_PYTHON3}")
  string(FIND "${pair}" "=" at)
  string(SUBSTRING "${pair}" 0 ${at} name)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${pair}" ${at} -1 value)
  string(APPEND settings "if(NOT DEFINED ${name})\n  set(${name} [==[${value}]==])\nendif()\n")
endforeach()
file(GENERATE OUTPUT ${LUMIVAR_INSTALLER_SETTINGS} CONTENT "${settings}")
# The tests build variants of the installer from the same settings.
set(LUMIVAR_INSTALLER ${LUMIVAR_INSTALLER} PARENT_SCOPE)
set(LUMIVAR_INSTALLER_SETTINGS ${LUMIVAR_INSTALLER_SETTINGS} PARENT_SCOPE)

if(NOT LUMIVAR_MAKENSIS)
  add_custom_target(installer
    COMMAND ${CMAKE_COMMAND} -E echo "The installer needs NSIS: install the Debian package nsis (scripts/install-deps.sh test)."
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()

# Always rebuilt: whether it is signed depends on the environment of the build.
add_custom_target(installer
  COMMAND ${CMAKE_COMMAND} -DSETTINGS=${LUMIVAR_INSTALLER_SETTINGS} -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/build_installer.cmake
  DEPENDS lumivar
  BYPRODUCTS ${LUMIVAR_INSTALLER}
  COMMENT "Building the Windows installer"
  VERBATIM)
