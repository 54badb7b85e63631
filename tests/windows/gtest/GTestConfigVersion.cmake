# The sources are Debian's googletest 1.12 or later; any requested version up to it is met.
set(PACKAGE_VERSION 1.12.1)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
