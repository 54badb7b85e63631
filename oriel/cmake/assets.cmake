# The AssetTable of a site folder, made at build time by oriel-asset-table (oriel/tools).
#
#   oriel_add_asset_table(<target> SITE_DIR <dir> NAMESPACE <ns> FUNCTION <name>)
#
# gives <target> a function `std::shared_ptr<const oriel::AssetTable> <ns>::<name>()`, declared
# in the header "<name>.hpp". The table is made again whenever a file of the folder changes, and
# when one is added or removed. The generator always runs on the build machine: a cross build
# builds oriel/tools as a project of its own with the native compiler.

set(ORIEL_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR}/../tools)

if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(ORIEL_NATIVE_CXX_COMPILER "c++" CACHE STRING "C++ compiler of the build machine, for Oriel's build-time tools")
  set(native_dir ${CMAKE_BINARY_DIR}/oriel-tools-native)
  set(native_generator ${native_dir}/oriel-asset-table${CMAKE_HOST_EXECUTABLE_SUFFIX})
  ExternalProject_Add(oriel_tools_native
    SOURCE_DIR ${ORIEL_TOOLS_DIR}
    BINARY_DIR ${native_dir}
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_CXX_COMPILER=${ORIEL_NATIVE_CXX_COMPILER}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${native_generator}
    USES_TERMINAL_BUILD ON)
  set_property(GLOBAL PROPERTY ORIEL_ASSET_GENERATOR ${native_generator})
  set_property(GLOBAL PROPERTY ORIEL_ASSET_GENERATOR_DEPENDS oriel_tools_native ${native_generator})
else()
  add_subdirectory(${ORIEL_TOOLS_DIR} ${CMAKE_BINARY_DIR}/oriel/tools)
  set_property(GLOBAL PROPERTY ORIEL_ASSET_GENERATOR $<TARGET_FILE:oriel-asset-table>)
  set_property(GLOBAL PROPERTY ORIEL_ASSET_GENERATOR_DEPENDS oriel-asset-table)
endif()

function(oriel_add_asset_table target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SITE_DIR;NAMESPACE;FUNCTION" "")
  foreach(required SITE_DIR NAMESPACE FUNCTION)
    if(NOT arg_${required})
      message(FATAL_ERROR "oriel_add_asset_table(${target}): ${required} is missing")
    endif()
  endforeach()
  get_filename_component(site ${arg_SITE_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT IS_DIRECTORY ${site})
    message(FATAL_ERROR "oriel_add_asset_table(${target}): no site folder at ${site}")
  endif()

  # Listing the files here makes the build re-list them; the list is kept in a file that changes
  # only when a file is added or removed, so that either makes the table again too.
  file(GLOB_RECURSE site_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${site}/*)
  list(SORT site_files)
  string(REPLACE ";" "\n" site_listing "${site_files}")

  get_property(generator GLOBAL PROPERTY ORIEL_ASSET_GENERATOR)
  get_property(generator_depends GLOBAL PROPERTY ORIEL_ASSET_GENERATOR_DEPENDS)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/oriel-assets/${target})
  set(source ${out_dir}/${arg_FUNCTION}.cpp)
  file(CONFIGURE OUTPUT ${out_dir}/include/${arg_FUNCTION}.hpp CONTENT
"#pragma once
// The compiled-in site of ${site}, made at build time.
#include <memory>

#include \"oriel/asset_table.hpp\"

namespace ${arg_NAMESPACE} {

std::shared_ptr<const oriel::AssetTable> ${arg_FUNCTION}();

}  // namespace ${arg_NAMESPACE}
")

  file(CONFIGURE OUTPUT ${out_dir}/site-files.txt CONTENT "${site_listing}\n")

  add_custom_command(
    OUTPUT ${source}
    COMMAND ${generator} --site ${site} --output ${source} --namespace ${arg_NAMESPACE} --function ${arg_FUNCTION}
    DEPENDS ${generator_depends} ${site_files} ${out_dir}/site-files.txt
    COMMENT "Compressing the site ${site} into ${arg_NAMESPACE}::${arg_FUNCTION}()"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
  target_include_directories(${target} PUBLIC ${out_dir}/include)
endfunction()
