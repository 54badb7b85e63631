/*
 * Translates window messages into events for size, position, focus, scale and theme. `start` hands
 * the window's current state to `events_` as the starting point, and `on_message` then measures
 * the window again when a relevant message arrives and reports the result. Only a DPI change is
 * consumed; every other message is left for further handling.
 */
#include "window_events.hpp"

#include <cwchar>

#include "display.hpp"
#include "window_queries.hpp"

namespace oriel::win32 {
namespace {

PhysicalSize client_size(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// The outer frame's corner in screen coordinates, which can be negative on a monitor left of or
// above the primary one.
PhysicalPosition window_position(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.left, r.top};
}

// For example, 144 DPI is reported as scale 1.5.
WindowEvent scale_event(UINT dpi, PhysicalSize size) {
  return WindowEvent{WindowEventKind::ScaleChange, ScaleChange{dpi / 96.0, size}};
}

}  // namespace

WindowEventSource::WindowEventSource(Emit emit, std::optional<Theme> forced_theme)
    : events_(std::move(emit)), forced_theme_(forced_theme) {}

void WindowEventSource::start(HWND window) {
  // A minimised window has no useful size or position, so neither gets a starting value.
  if (!IsIconic(window)) {
    events_.start_from(WindowEvent{WindowEventKind::Resize, client_size(window)});
    events_.start_from(WindowEvent{WindowEventKind::Move, window_position(window)});
  }
  events_.start_from(WindowEvent{
      GetForegroundWindow() == window ? WindowEventKind::Focus : WindowEventKind::Blur, {}});
  events_.start_from(scale_event(window_dpi(window), {}));
  theme_ = window_theme(forced_theme_);
  events_.start_from(WindowEvent{WindowEventKind::ThemeChanged, theme_});
}

void WindowEventSource::check_size(HWND window) {
  // A minimised window's client area is empty, but that is no size the page could use.
  if (IsIconic(window)) return;
  events_.report(WindowEvent{WindowEventKind::Resize, client_size(window)});
}

void WindowEventSource::check_position(HWND window) {
  if (IsIconic(window)) return;  // parked far off screen while minimised
  events_.report(WindowEvent{WindowEventKind::Move, window_position(window)});
}

void WindowEventSource::check_theme(HWND window) {
  const WindowEvent now{WindowEventKind::ThemeChanged, window_theme(forced_theme_)};
  // One switch of theme can arrive as several messages; the frame is redone and the event reported
  // only if the theme differs.
  if (!events_.changes(now)) return;
  theme_ = std::get<Theme>(now.payload);
  apply_frame_theme(window, theme_ == Theme::Dark);
  events_.report(now);
}

std::optional<LRESULT> WindowEventSource::on_message(HWND window, UINT message, WPARAM wparam,
                                                     LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) check_size(window);
      break;
    case WM_MOVE:
      check_position(window);
      break;
    case WM_ACTIVATE: {
      // The high word carries the minimised state, so only the low word may be compared.
      const bool active = LOWORD(wparam) != WA_INACTIVE;
      events_.report(WindowEvent{active ? WindowEventKind::Focus : WindowEventKind::Blur, {}});
      break;
    }
    case WM_DPICHANGED: {
      // The system suggests a rectangle that keeps the window's logical size at the new scale.
      const UINT dpi = LOWORD(wparam);
      if (const auto* suggested = reinterpret_cast<const RECT*>(lparam)) {
        // `SetWindowPos` sends its size and move messages before returning, so they re-enter this
        // method first, and the scale event below measures the client area after the resize.
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      events_.report(scale_event(dpi, client_size(window)));
      return 0;
    }
    case WM_SETTINGCHANGE: {
      // The light or dark choice of apps is announced under this name.
      const auto* area = reinterpret_cast<const wchar_t*>(lparam);
      // `lparam` may be null for this message, so it is tested before the comparison.
      if (area && std::wcscmp(area, L"ImmersiveColorSet") == 0) check_theme(window);
      break;
    }
    case WM_THEMECHANGED:
    case WM_SYSCOLORCHANGE:
      check_theme(window);  // high contrast switched on or off
      break;
    default:
      break;
  }
  // Empty means not consumed: the caller carries on with its own handling, even when an event was
  // reported above.
  return std::nullopt;
}

}  // namespace oriel::win32
