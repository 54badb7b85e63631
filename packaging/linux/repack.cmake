# After CPack has written the Debian package (CPACK_POST_BUILD_SCRIPTS): packs it again with
# dpkg-deb so that two builds of the same commit give the same bytes whoever makes them, wherever
# and whenever. CPack's own archive keeps the build's umask in its modes and the time of the build
# in every member; here every directory is 0755 and every file 0644 (0755 when it was executable),
# every member is owned by root and has the time SOURCE_DATE_EPOCH (the last commit's when the
# caller gave none), and dpkg-deb writes the members sorted by name, with that time in the ar
# headers and gzip streams without names or times. Then SHA256SUMS is written beside the package.
#
# Reads CPACK_PACKAGE_FILES, CPACK_PACKAGE_DIRECTORY and CPACK_LUMIVAR_SOURCE_DIR from the CPack
# configuration.
include(${CPACK_LUMIVAR_SOURCE_DIR}/cmake/SourceDateEpoch.cmake)
lumivar_source_date_epoch(${CPACK_LUMIVAR_SOURCE_DIR})
if(NOT LUMIVAR_SOURCE_DATE_EPOCH)
  message(FATAL_ERROR "repacking the Debian package needs SOURCE_DATE_EPOCH (or a git checkout to take it from)")
endif()
find_program(LUMIVAR_DPKG_DEB dpkg-deb REQUIRED)
set(sums "")

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  get_filename_component(folder ${package} DIRECTORY)
  get_filename_component(name ${package} NAME)
  set(tree ${folder}/_repack/${name})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  # Data and control, the latter in DEBIAN/, as dpkg-deb --build takes them.
  execute_process(COMMAND ${LUMIVAR_DPKG_DEB} --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${tree}/*)
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK ${entry})
      continue()
    elseif(IS_DIRECTORY ${entry})
      file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    else()
      execute_process(COMMAND test -x ${entry} RESULT_VARIABLE not_executable)
      if(not_executable)
        file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      else()
        file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
          WORLD_READ WORLD_EXECUTE)
      endif()
    endif()
  endforeach()
  file(CHMOD ${tree} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  execute_process(COMMAND find ${tree} -exec touch -h -d @${LUMIVAR_SOURCE_DATE_EPOCH} {} +
    COMMAND_ERROR_IS_FATAL ANY)

  file(REMOVE ${package})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=${LUMIVAR_SOURCE_DATE_EPOCH}
      ${LUMIVAR_DPKG_DEB} --root-owner-group -Zgzip -z9 --build ${tree} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${folder}/_repack)

  file(SHA256 ${package} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
# CPack copies the packages from its working folder into the package folder after this script.
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
