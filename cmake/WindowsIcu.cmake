# ICU for the Windows build: the system's icu.dll (Windows 10 version 1903 and later), reached
# through an import library made at build time from host/windows/icu.def, with the headers of
# Debian's libicu-dev. Defines ICU::uc and ICU::i18n; icu.dll holds both.
#
# The build machine's include folder must never reach the cross compiler (its C library headers
# would shadow mingw's), so only the needed header folders are linked into a folder of their own.

set(LUMIVAR_BORROWED_HEADERS ${CMAKE_BINARY_DIR}/borrowed-headers)

function(lumivar_borrow_headers name source)
  set(folder ${LUMIVAR_BORROWED_HEADERS}/${name})
  get_filename_component(leaf ${source} NAME)
  file(MAKE_DIRECTORY ${folder})
  if(NOT EXISTS ${folder}/${leaf})
    file(CREATE_LINK ${source} ${folder}/${leaf} SYMBOLIC)
  endif()
  set(LUMIVAR_BORROWED_${name} ${folder} PARENT_SCOPE)
endfunction()

if(NOT EXISTS /usr/include/unicode/uregex.h)
  message(FATAL_ERROR "ICU's headers are missing: install libicu-dev")
endif()
lumivar_borrow_headers(icu /usr/include/unicode)

# nlohmann's JSON package names the build machine's include folder; narrow it to its own.
if(TARGET nlohmann_json::nlohmann_json)
  lumivar_borrow_headers(json /usr/include/nlohmann)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${LUMIVAR_BORROWED_json})
endif()

set(LUMIVAR_ICU_DEF ${CMAKE_SOURCE_DIR}/host/windows/icu.def)
set(LUMIVAR_ICU_IMPORT_LIB ${CMAKE_BINARY_DIR}/icu-import/libicu.dll.a)
add_custom_command(
  OUTPUT ${LUMIVAR_ICU_IMPORT_LIB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icu-import
  COMMAND ${LUMIVAR_DLLTOOL} --input-def ${LUMIVAR_ICU_DEF} --dllname icu.dll --output-lib ${LUMIVAR_ICU_IMPORT_LIB}
  DEPENDS ${LUMIVAR_ICU_DEF}
  COMMENT "Making the import library of the system's icu.dll"
  VERBATIM)
add_custom_target(lumivar_icu_import DEPENDS ${LUMIVAR_ICU_IMPORT_LIB})

add_library(lumivar_windows_icu INTERFACE)
add_dependencies(lumivar_windows_icu lumivar_icu_import)
target_include_directories(lumivar_windows_icu SYSTEM INTERFACE ${LUMIVAR_BORROWED_icu})
# Plain entry-point names as icu.dll exports them; the C API only (the DLL exports no C++).
target_compile_definitions(lumivar_windows_icu INTERFACE U_DISABLE_RENAMING=1 U_SHOW_CPLUSPLUS_API=0)
target_link_libraries(lumivar_windows_icu INTERFACE ${LUMIVAR_ICU_IMPORT_LIB})
add_library(ICU::uc ALIAS lumivar_windows_icu)
add_library(ICU::i18n ALIAS lumivar_windows_icu)
