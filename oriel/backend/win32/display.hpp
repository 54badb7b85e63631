#pragma once
// What the system tells about displays and the desktop: DPI of windows and monitors, monitors
// themselves, and whether the user prefers dark apps. Newer entry points are looked up at run
// time, since older systems (and Wine) may lack them.
#include <windows.h>

#include <optional>
#include <string>

#include "oriel/port/window_values.hpp"

namespace oriel::win32 {

template <class F>
F system_function(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  if (!module) module = LoadLibraryW(library);
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

UINT window_dpi(HWND window);
UINT monitor_dpi(HMONITOR monitor);

// A monitor's name, size and position in physical pixels, and scale factor; none when the system
// no longer knows it.
std::optional<Monitor> monitor_value(HMONITOR monitor);

// True when the system uses dark apps and high contrast is off.
bool system_prefers_dark();

// Dark or light title bar, where the system offers the choice.
void apply_frame_theme(HWND window, bool dark);

}  // namespace oriel::win32
