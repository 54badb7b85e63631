# The default window icon: the first image of icons/icon.ico, decoded at build time into 4,096
# bytes of RGBA that window_icon.cpp compiles in (both builds).
find_program(LUMIVAR_PYTHON3 NAMES python3 REQUIRED)
set(LUMIVAR_ICON_FILE ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.ico)
set(LUMIVAR_WINDOW_ICON_INC ${CMAKE_CURRENT_BINARY_DIR}/generated/window_icon_pixels.inc)
add_custom_command(
  OUTPUT ${LUMIVAR_WINDOW_ICON_INC}
  COMMAND ${LUMIVAR_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/icons/window_icon_pixels.py ${LUMIVAR_ICON_FILE} ${LUMIVAR_WINDOW_ICON_INC}
  DEPENDS ${LUMIVAR_ICON_FILE}
          ${CMAKE_CURRENT_SOURCE_DIR}/icons/window_icon_pixels.py
          ${CMAKE_CURRENT_SOURCE_DIR}/icons/png_rgba.py
  COMMENT "Decoding the window icon's pixels from icons/icon.ico"
  VERBATIM)
target_sources(lumivar_app PRIVATE ${LUMIVAR_WINDOW_ICON_INC})
target_include_directories(lumivar_app PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
