# The Debian package: cmake --build --preset release --target package writes
# <name>_<version>_<arch>.deb into the build tree (CPack). It holds the client in /usr/bin, its
# web-process extension in the private library folder where the client looks for it, a desktop
# entry, hicolor icons and AppStream metadata; its dependencies are computed from the binaries.
set(LUMIVAR_PACKAGE_MAINTAINER "${LUMIVAR_PRODUCT_NAME} packagers <packages@lumivar.app>"
  CACHE STRING "Maintainer field of the Debian package: name <address>")

set(app_id ${LUMIVAR_BUNDLE_IDENTIFIER})
set(LUMIVAR_PACKAGE_EXE $<TARGET_FILE_NAME:lumivar>)
# The window's class as GTK names it: the program's name with its first letter in upper case.
string(SUBSTRING "${PROJECT_NAME}" 0 1 first)
string(SUBSTRING "${PROJECT_NAME}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(LUMIVAR_PACKAGE_WM_CLASS "${first}${rest}")
# The homepage is the workspace the client opens.
file(STRINGS ${CMAKE_SOURCE_DIR}/host/src/app_settings.hpp workspace REGEX "kWorkspaceAddress = \"[^\"]+\"")
string(REGEX REPLACE ".*kWorkspaceAddress = \"([^\"]+)\".*" "\\1" LUMIVAR_WORKSPACE_ADDRESS "${workspace}")
# Dates follow SOURCE_DATE_EPOCH when it is set, for reproducible packages.
string(TIMESTAMP LUMIVAR_RELEASE_DATE "%Y-%m-%d" UTC)
# The day alone, so that configuring again the same day changes nothing.
string(TIMESTAMP LUMIVAR_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
string(TIMESTAMP LUMIVAR_COPYRIGHT_YEAR "%Y" UTC)
string(TOUPPER "${PROJECT_NAME}" LUMIVAR_PACKAGE_EXE_UPPER)

set(staging ${CMAKE_CURRENT_BINARY_DIR}/linux)
foreach(template IN ITEMS app.desktop app.metainfo.xml app.1 copyright changelog)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/linux/${template}.in ${staging}/${template}.configured @ONLY)
  file(GENERATE OUTPUT ${staging}/${template} INPUT ${staging}/${template}.configured)
endforeach()

install(TARGETS lumivar RUNTIME DESTINATION bin)
install(FILES ${staging}/app.desktop DESTINATION share/applications RENAME ${app_id}.desktop)
install(FILES ${staging}/app.metainfo.xml DESTINATION share/metainfo RENAME ${app_id}.metainfo.xml)
foreach(icon IN ITEMS "32|32x32.png" "128|128x128.png" "256|128x128@2x.png")
  string(REPLACE "|" ";" icon "${icon}")
  list(GET icon 0 size)
  list(GET icon 1 file)
  install(FILES ${CMAKE_SOURCE_DIR}/host/icons/${file} DESTINATION share/icons/hicolor/${size}x${size}/apps
    RENAME ${app_id}.png)
endforeach()
set(doc share/doc/${PROJECT_NAME})
# THIRD-PARTY-NOTICES, made from the client's link when the package is made (the linker's map and
# the headers its objects were compiled from), and the copyright file that names what it lists.
# The kernel's interface headers that the C library's headers bring in hold no code.
get_target_property(link_map lumivar LUMIVAR_LINK_MAP)
set(doc_folder "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${doc}")
install(CODE "execute_process(COMMAND \"${LUMIVAR_PYTHON3}\" \"${CMAKE_SOURCE_DIR}/packaging/notices.py\"
    --map \"${link_map}\" --build \"${CMAKE_BINARY_DIR}\" --source \"${CMAKE_SOURCE_DIR}\"
    --program \"${LUMIVAR_PRODUCT_NAME} for Linux (${PROJECT_NAME})\" --ignore linux-libc-dev
    --output \"${doc_folder}/THIRD-PARTY-NOTICES\"
    --copyright \"${staging}/copyright\" \"${doc_folder}/copyright\"
  COMMAND_ERROR_IS_FATAL ANY)")
# Debian keeps changelogs and manual pages compressed, without a time stamp in the gzip header.
add_custom_command(OUTPUT ${staging}/changelog.gz ${staging}/app.1.gz
  COMMAND gzip -9nkf ${staging}/changelog ${staging}/app.1
  DEPENDS ${staging}/changelog ${staging}/app.1
  VERBATIM)
add_custom_target(lumivar_package_docs ALL DEPENDS ${staging}/changelog.gz ${staging}/app.1.gz)
install(FILES ${staging}/changelog.gz DESTINATION ${doc})
install(FILES ${staging}/app.1.gz DESTINATION share/man/man1 RENAME ${PROJECT_NAME}.1.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMIVAR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LUMIVAR_WORKSPACE_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What a person expects of the web view beyond the libraries: a dictionary for spell checking in
# the user's language (English at least), and the GStreamer plugins that decode the common media
# formats (H.264, AAC and AV1 among them); without them those fail to play.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "hunspell-en-us | hunspell-dictionary, gstreamer1.0-libav, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the ${LUMIVAR_PRODUCT_NAME} workspace")
set(CPACK_PACKAGE_DESCRIPTION "The ${LUMIVAR_PRODUCT_NAME} workspace in a window of its own, shown by WebKitGTK,
with the sign-in, storage and cache of the web engine kept in the user's own
browsing profile.")
# Packed again by dpkg-deb, with fixed modes, owners and times, and SHA256SUMS written beside it.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/linux/repack.cmake)
set(CPACK_LUMIVAR_SOURCE_DIR ${CMAKE_SOURCE_DIR})
include(CPack)
