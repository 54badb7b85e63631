# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (POSIX thread model).
#
# Every executable carries its C++ runtime, libgcc and winpthreads, so only system DLLs sit
# beside it. Programs built here run on the build machine under 64-bit Wine, which ctest uses
# as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMIVAR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMIVAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMIVAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMIVAR_MINGW_TRIPLE}-windres)
set(LUMIVAR_DLLTOOL ${LUMIVAR_MINGW_TRIPLE}-dlltool)

# Libraries and headers come from the cross environment only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LUMIVAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Packages of the build machine that the cross build can use as they are: nlohmann's JSON is
# header-only (its include folder is narrowed in WindowsIcu.cmake), and GoogleTest is compiled
# from Debian's sources by a package file of our own.
set(nlohmann_json_DIR /usr/share/cmake/nlohmann_json CACHE PATH "nlohmann_json's package folder")
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/gtest CACHE PATH "GoogleTest built for Windows")

# Static runtime; required OS and subsystem version 6.0; high-entropy ASLR, NX and terminal
# server awareness (large-address awareness is the x64 default); a header time stamp of 0 instead
# of the time of the link, so that two links of the same objects give the same bytes. The GUI subsystem is chosen per
# program (the client is windowed, test programs are console programs).
set(LUMIVAR_MINGW_LINK_FLAGS
  "-static -Wl,--major-os-version,6 -Wl,--minor-os-version,0 -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0 -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat -Wl,--tsaware -Wl,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${LUMIVAR_MINGW_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${LUMIVAR_MINGW_LINK_FLAGS}")

# Windows 10 headers; newer entry points are still looked up at run time where Wine lacks them.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")

# ctest runs the Windows programs under Wine, in a prefix inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh)

# Optimised programs ship without symbol tables.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
