#include "window_events.hpp"

#include <cwchar>

#include "display.hpp"
#include "window_queries.hpp"

namespace oriel::win32 {
namespace {

std::pair<LONG, LONG> client_size(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace

WindowEventSource::WindowEventSource(Emit emit, std::optional<Theme> forced_theme)
    : emit_(std::move(emit)), forced_theme_(forced_theme) {}

void WindowEventSource::start(HWND window) {
  if (!IsIconic(window)) {
    size_ = client_size(window);
    RECT r{};
    GetWindowRect(window, &r);
    position_ = std::pair{r.left, r.top};
  }
  active_ = GetForegroundWindow() == window;
  dpi_ = window_dpi(window);
  theme_ = window_theme(forced_theme_);
}

void WindowEventSource::emit(WindowEventKind kind, WindowEventPayload payload) {
  if (emit_) emit_(WindowEvent{kind, std::move(payload)});
}

void WindowEventSource::check_size(HWND window) {
  // A minimised window's client area is empty, but that is no size the page could use.
  if (IsIconic(window)) return;
  const auto now = client_size(window);
  if (size_ == now) return;
  size_ = now;
  emit(WindowEventKind::Resize, PhysicalSize{now.first, now.second});
}

void WindowEventSource::check_position(HWND window) {
  if (IsIconic(window)) return;  // parked far off screen while minimised
  RECT r{};
  GetWindowRect(window, &r);
  const std::pair now{r.left, r.top};
  if (position_ == now) return;
  position_ = now;
  emit(WindowEventKind::Move, PhysicalPosition{now.first, now.second});
}

void WindowEventSource::check_theme(HWND window) {
  const Theme now = window_theme(forced_theme_);
  if (now == theme_) return;
  theme_ = now;
  apply_frame_theme(window, theme_ == Theme::Dark);
  emit(WindowEventKind::ThemeChanged, theme_);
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
      const bool active = LOWORD(wparam) != WA_INACTIVE;
      if (active_ != active) {
        active_ = active;
        emit(active ? WindowEventKind::Focus : WindowEventKind::Blur);
      }
      break;
    }
    case WM_DPICHANGED: {
      // The system suggests a rectangle that keeps the window's logical size at the new scale.
      const UINT dpi = LOWORD(wparam);
      if (const auto* suggested = reinterpret_cast<const RECT*>(lparam)) {
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      if (dpi != dpi_) {
        dpi_ = dpi;
        const auto [width, height] = client_size(window);
        emit(WindowEventKind::ScaleChange, ScaleChange{dpi / 96.0, PhysicalSize{width, height}});
      }
      return 0;
    }
    case WM_SETTINGCHANGE: {
      // The light or dark choice of apps is announced under this name.
      const auto* area = reinterpret_cast<const wchar_t*>(lparam);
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
  return std::nullopt;
}

}  // namespace oriel::win32
