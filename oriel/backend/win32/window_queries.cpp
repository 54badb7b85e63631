/*
 * Answers one question about a window by asking Windows at that moment and wrapping the result as
 * a WindowAnswer. answer_window_query first checks that the handle still names a window, then
 * picks the case; the helpers above it serve the answers that take more than one call. Nothing is
 * kept between calls, so two queries in a row can see different states.
 */
#include "window_queries.hpp"

#include <vector>

#include "display.hpp"
#include "text.hpp"

namespace oriel::win32 {
namespace {

PhysicalSize size_of(const RECT& r) { return PhysicalSize{r.right - r.left, r.bottom - r.top}; }

// data is the address of the vector in all_monitors, still alive here because EnumDisplayMonitors
// returns only after the last call. TRUE asks for the next monitor.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
  return TRUE;
}

std::vector<HMONITOR> all_monitors() {
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

// Borderless and covering its whole monitor.
bool is_fullscreen(HWND window) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared: a window
  // with WS_BORDER alone has no caption.
  if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_THICKFRAME) || IsIconic(window))
    return false;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return false;
  RECT r{};
  GetWindowRect(window, &r);
  // rcMonitor includes the taskbar's area, so on a 1080-high monitor a borderless window 1040 high
  // is not fullscreen.
  return EqualRect(&r, &monitor.rcMonitor) != FALSE;
}

bool has_style(HWND window, DWORD wanted) {
  return (static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & wanted) == wanted;
}

bool is_closable(HWND window) {
  HMENU menu = GetSystemMenu(window, FALSE);
  if (!menu) return has_style(window, WS_SYSMENU);
  const UINT state = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
  // GetMenuState gives -1 when the menu has no close item, which counts as not closable.
  return state != static_cast<UINT>(-1) && !(state & (MF_GRAYED | MF_DISABLED));
}

std::string title_of(HWND window) {
  // The extra character holds the terminating null, which the returned count leaves out: a title
  // of 5 gets a buffer of 6, cut back to 5. A failed read gives an empty title.
  std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(
      GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  return narrow(title);
}

}  // namespace

Theme window_theme(const std::optional<Theme>& forced) {
  if (forced) return *forced;
  return system_prefers_dark() ? Theme::Dark : Theme::Light;
}

Result<WindowAnswer> answer_window_query(HWND window, WindowQuery query,
                                         const std::optional<Theme>& forced_theme) {
  if (!IsWindow(window)) return Error{ErrorKind::WindowClosed, "the window has been closed"};
  RECT r{};
  switch (query) {
    case WindowQuery::ScaleFactor:
      // 96 DPI is scale 1, so 144 gives 1.5; the double divisor keeps the fraction.
      return WindowAnswer(window_dpi(window) / 96.0);
    case WindowQuery::InnerPosition: {
      POINT origin{0, 0};
      // GetClientRect always reports its corner as 0,0, so the position must be mapped to the
      // screen instead.
      ClientToScreen(window, &origin);
      return WindowAnswer(PhysicalPosition{origin.x, origin.y});
    }
    case WindowQuery::OuterPosition:
      GetWindowRect(window, &r);
      return WindowAnswer(PhysicalPosition{r.left, r.top});
    case WindowQuery::InnerSize:
      GetClientRect(window, &r);
      return WindowAnswer(size_of(r));
    case WindowQuery::OuterSize:
      GetWindowRect(window, &r);
      return WindowAnswer(size_of(r));
    case WindowQuery::IsFullscreen:
      return WindowAnswer(is_fullscreen(window));
    case WindowQuery::IsMinimized:
      return WindowAnswer(IsIconic(window) != FALSE);
    case WindowQuery::IsMaximized:
      return WindowAnswer(IsZoomed(window) != FALSE);
    case WindowQuery::IsFocused:
      return WindowAnswer(GetForegroundWindow() == window);
    case WindowQuery::IsDecorated:
      return WindowAnswer(has_style(window, WS_CAPTION));
    case WindowQuery::IsResizable:
      return WindowAnswer(has_style(window, WS_THICKFRAME));
    case WindowQuery::IsMaximizable:
      return WindowAnswer(has_style(window, WS_MAXIMIZEBOX));
    case WindowQuery::IsMinimizable:
      return WindowAnswer(has_style(window, WS_MINIMIZEBOX));
    case WindowQuery::IsClosable:
      return WindowAnswer(is_closable(window));
    case WindowQuery::IsVisible:
      return WindowAnswer(IsWindowVisible(window) != FALSE);
    case WindowQuery::Title:
      return WindowAnswer(title_of(window));
    case WindowQuery::CurrentMonitor: {
      HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
      return WindowAnswer(monitor ? monitor_value(monitor) : std::nullopt);
    }
    case WindowQuery::PrimaryMonitor: {
      for (HMONITOR monitor : all_monitors()) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY))
          return WindowAnswer(monitor_value(monitor));
      }
      return WindowAnswer(std::optional<Monitor>());
    }
    case WindowQuery::AvailableMonitors: {
      std::vector<Monitor> all;
      for (HMONITOR monitor : all_monitors()) {
        if (auto one = monitor_value(monitor)) all.push_back(std::move(*one));
      }
      return WindowAnswer(std::move(all));
    }
    case WindowQuery::Theme:
      return WindowAnswer(window_theme(forced_theme));
  }
  // Reached only by a value outside the enumerators above, since each case returns.
  return Error{ErrorKind::UnknownQuery, "unknown window query"};
}

}  // namespace oriel::win32
