#pragma once
// The window queries that pages make, answered from a window's present state. On the window's
// own thread only; other threads go through MainThreadCaller.
#include <windows.h>

#include <optional>
#include <string>

#include "oriel/port/backend.hpp"
#include "oriel/result.hpp"
#include "oriel/settings.hpp"

namespace oriel::win32 {

// The window's own theme when the settings give one, else the system's.
Theme window_theme(const std::optional<Theme>& forced);

Result<WindowAnswer> answer_window_query(HWND window, WindowQuery query,
                                         const std::optional<Theme>& forced_theme);

}  // namespace oriel::win32
