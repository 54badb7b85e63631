# Third-party libraries, all from Debian's packages.
find_package(nlohmann_json 3.10 REQUIRED)

if(CMAKE_CROSSCOMPILING AND WIN32)
  # The Windows build reaches ICU through the system's icu.dll.
  include(WindowsIcu)
else()
  find_package(ICU 70 REQUIRED COMPONENTS uc i18n)
endif()

if(LUMIVAR_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
