# The local site, compiled into the application: the folder that the settings name (relative to
# this folder) becomes lumivar::site_assets().
set(settings_header ${CMAKE_CURRENT_SOURCE_DIR}/src/app_settings.hpp)
file(STRINGS ${settings_header} site_line REGEX "kSiteFolder = \"[^\"]*\"")
string(REGEX REPLACE ".*kSiteFolder = \"([^\"]*)\".*" "\\1" site_folder "${site_line}")
if(NOT site_folder)
  message(FATAL_ERROR "no kSiteFolder in ${settings_header}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${settings_header})

oriel_add_asset_table(lumivar_app
  SITE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/${site_folder}
  NAMESPACE lumivar
  FUNCTION site_assets)
