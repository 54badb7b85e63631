# GoogleTest for the Windows cross build: compiled from the sources that Debian's googletest
# package ships, with the cross compiler, as part of the build. Defines GTest::gtest,
# GTest::gtest_main, GTest::gmock and GTest::gmock_main like the installed package does.
if(NOT TARGET GTest::gtest)
  set(LUMIVAR_GOOGLETEST_SOURCE /usr/src/googletest)
  if(NOT EXISTS ${LUMIVAR_GOOGLETEST_SOURCE}/CMakeLists.txt)
    set(GTest_FOUND FALSE)
    set(GTest_NOT_FOUND_MESSAGE "Debian's googletest sources are missing (${LUMIVAR_GOOGLETEST_SOURCE})")
    return()
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${LUMIVAR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
set(GTest_FOUND TRUE)
