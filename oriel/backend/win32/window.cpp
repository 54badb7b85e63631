/*
 * Builds a native window from its `WindowSpec`, handles its messages and tears it down.
 * `register_class` has to come first, then `create_native_window`, then `adopt_web_view`, since
 * each uses what the one before it set up. The system calls `window_procedure`, which finds the
 * `Window` through the handle's user data, offers the message to `events_` and passes what is left
 * to `on_message`. `WM_DESTROY` ends in `on_destroy`, which undoes the setup and cuts the link
 * between handle and object.
 */
#include "window.hpp"

#include <commctrl.h>
#include <shobjidl.h>

#include <utility>

#include "com.hpp"
#include "display.hpp"
#include "oriel/port/window_plan.hpp"
#include "text.hpp"
#include "window_queries.hpp"

namespace oriel::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"OrielWindow";

// An icon from straight RGBA pixels, rows top to bottom.
HICON make_icon(const Image& image) {
  // Too few bytes for the stated size gives no icon, because the copy loop below indexes by width
  // and height alone. Widening the first factor makes the whole product `size_t` arithmetic.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() < std::size_t{image.width} * image.height * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (!colour) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) {
    // The masks above put blue in the lowest byte, so red and blue swap places: the bytes 10 20 30
    // FF are stored as 30 20 10 FF and read as 0xFF102030.
    out[i * 4 + 0] = image.rgba[i * 4 + 2];
    out[i * 4 + 1] = image.rgba[i * 4 + 1];
    out[i * 4 + 2] = image.rgba[i * 4 + 0];
    out[i * 4 + 3] = image.rgba[i * 4 + 3];
  }
  HBITMAP mask =
      CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  // `CreateIconIndirect` copies both bitmaps, so they are deleted here whether or not it
  // succeeded.
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

}  // namespace

Window::Window(WindowSpec spec) : spec_(std::move(spec)) {
  const MainWindowSettings defaults;
  // Set in the body because `label_` is declared before `spec_`: in the initializer list it would
  // be initialized before `spec_` exists.
  label_ = spec_.settings ? spec_.settings->label : defaults.label;
}

void Window::report(const WindowEvent& event) const {
  if (spec_.on_event) spec_.on_event(event);
}

Result<WindowAnswer> Window::query(WindowQuery query) const {
  if (!hwnd_) return Error{ErrorKind::WindowNotFound, "no window with the label `" + label_ + "`"};
  return answer_window_query(hwnd_, query,
                             spec_.settings ? spec_.settings->color_theme : std::nullopt);
}

void Window::adopt_web_view(std::unique_ptr<WebView> web_view) {
  web_view_ = std::move(web_view);
  // `drop_target_` is set only if the settings accept file drops, and `create_native_window` sets
  // it, so that call must come before this one.
  if (drop_target_) take_over_file_drops(hwnd_, drop_target_);
}

void Window::destroy_silently() {
  // The flag must be up before `DestroyWindow`, which sends `WM_DESTROY` before it returns;
  // `on_destroy` reads the flag during that call.
  silent_destroy_ = true;
  if (hwnd_) DestroyWindow(hwnd_);
}

Status Window::register_class(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class))
    return Error{ErrorKind::Window, "the window class could not be registered"};
  return success();
}

Status Window::create_native_window(const Defer& defer) {
  const MainWindowSettings defaults;
  const MainWindowSettings& settings = spec_.settings ? *spec_.settings : defaults;
  const WindowPlan plan = plan_window(settings);
  const bool fullscreen = plan.placement == WindowPlacement::Fullscreen;

  DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (plan.resizable) style |= WS_THICKFRAME;
  if (plan.maximizable) style |= WS_MAXIMIZEBOX;
  if (plan.minimizable) style |= WS_MINIMIZEBOX;
  // The order matters: an unframed window loses the caption and sizing border even if the plan
  // made it resizable, and fullscreen then strips whatever frame and buttons remain.
  if (!settings.framed) style = (style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP;
  if (fullscreen) style &= ~(WS_CAPTION | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME);
  DWORD ex_style = WS_EX_WINDOWEDGE | WS_EX_ACCEPTFILES | WS_EX_APPWINDOW;
  if (settings.topmost) ex_style |= WS_EX_TOPMOST;

  const std::wstring title = widen(settings.title);
  HWND hwnd = CreateWindowExW(ex_style, kWindowClass, title.c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd)
    return Error{ErrorKind::Window, "the window could not be created: " +
                                        result_message(HRESULT_FROM_WIN32(GetLastError()))};
  hwnd_ = hwnd;
  // `window_procedure` finds this object only from here on. Messages sent while `CreateWindowExW`
  // was running went to `DefWindowProcW`.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  // Frame theme, taskbar button, icons.
  apply_frame_theme(
      hwnd, settings.color_theme ? *settings.color_theme == Theme::Dark : system_prefers_dark());
  ComPtr<ITaskbarList> taskbar;
  // The taskbar button is optional: if COM or `HrInit` fails, the window is still made.
  if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                 reinterpret_cast<void**>(taskbar.put()))) &&
      SUCCEEDED(taskbar->HrInit())) {
    if (settings.hide_from_taskbar) {
      taskbar->DeleteTab(hwnd);
    } else {
      taskbar->AddTab(hwnd);
    }
  }
  // `WM_SETICON` does not hand over ownership, so the handle is kept in `small_icon_` until
  // `on_destroy` frees it.
  small_icon_ = make_icon(spec_.icon);
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, 0);

  // 96 DPI is scale 1, so 144 DPI gives 1.5. Planned sizes and positions are logical and are
  // multiplied by this.
  const double scale = window_dpi(hwnd) / 96.0;
  if (fullscreen) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    // `rcMonitor` is the full monitor including the taskbar's strip, unlike the `rcWork` used for
    // centering.
    const RECT& r = monitor.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_FRAMECHANGED);
  } else {
    // The planned size is that of the client area. Adding 0.5 rounds to the nearest pixel: 801 at
    // scale 1.5 is 1201.5 and becomes 1202. `AdjustWindowRectEx` then grows the rectangle outwards
    // by the frame, so left and top can turn negative and the outer size must be taken as
    // differences.
    RECT frame{0, 0, static_cast<LONG>(plan.size.width * scale + 0.5),
               static_cast<LONG>(plan.size.height * scale + 0.5)};
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // A window with a position opens restored: it is maximized only without one.
  const bool maximize = plan.placement == WindowPlacement::Maximized;

  // Capture protection; refused on systems without display affinity, which is not fatal.
  if (settings.capture_protected) {
    using SetAffinity = BOOL(WINAPI*)(HWND, DWORD);
    // Looked up at run time, so a system without the function merely skips this step.
    if (auto set = system_function<SetAffinity>(L"user32.dll", "SetWindowDisplayAffinity")) {
      if (!set(hwnd, 0x11 /* exclude from capture */)) set(hwnd, 0x01 /* monitor */);
    }
  }
  if (settings.visible) {
    ShowWindow(hwnd, maximize ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    SetForegroundWindow(hwnd);
  } else if (maximize) {
    // `SW_SHOWMAXIMIZED` would reveal the window, so the wish goes into the placement flags while
    // `SW_HIDE` keeps it hidden.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(hwnd, &placement);
    placement.showCmd = SW_HIDE;
    placement.flags |= WPF_RESTORETOMAXIMIZED;
    SetWindowPlacement(hwnd, &placement);
  }
  // Graying `SC_CLOSE` also disables the caption's close button. Close requests that arrive by
  // other routes are handled under `WM_CLOSE` in `on_message`.
  EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE,
                 MF_BYCOMMAND | (plan.closable ? MF_ENABLED : MF_GRAYED));
  if (plan.position) {
    if (IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    // The cast truncates, unlike the rounding of the size: x = 101 at scale 1.5 is 151.5 and
    // becomes 151.
    SetWindowPos(hwnd, nullptr, static_cast<int>(plan.position->x * scale),
                 static_cast<int>(plan.position->y * scale), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  // Files dropped on the window go to the shell (OLE was initialised with the thread).
  if (settings.accept_file_drops) {
    // The callback captures `this`, so `on_destroy` detaches the target before giving up the
    // reference held here.
    drop_target_ = new FileDropTarget([this](const WindowEvent& event) { report(event); }, defer);
    accept_file_drops(hwnd, drop_target_);
  }
  // This runs after the explicit position, so centering wins if the plan has both. In a work area
  // of 1920 by 1040 at the origin, an 800 by 600 window lands at 560, 220.
  if (plan.centered) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT r{};
    GetWindowRect(hwnd, &r);
    const RECT& work = monitor.rcWork;
    SetWindowPos(hwnd, nullptr, work.left + ((work.right - work.left) - (r.right - r.left)) / 2,
                 work.top + ((work.bottom - work.top) - (r.bottom - r.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
  }

  // Window events from here on; the state reached so far is where they start.
  events_ = std::make_unique<WindowEventSource>([this](const WindowEvent& event) { report(event); },
                                                settings.color_theme);
  // The sizing, showing and moving above happened while `events_` was still null, so none of it
  // was reported as an event.
  events_->start(hwnd);
  return success();
}

LRESULT CALLBACK Window::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!window) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (window->events_) {
    // An engaged result ends the message here, even if its value is 0; an empty one lets
    // `on_message` see it too.
    if (const auto handled = window->events_->on_message(hwnd, message, wparam, lparam))
      return *handled;
  }
  return window->on_message(hwnd, message, wparam, lparam);
}

LRESULT Window::on_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      if (!spec_.settings) break;
      // Limits are worked out anew for each request, with the window's present DPI and styles, so
      // they follow a move to a monitor with another scale.
      const WindowPlan plan = plan_window(*spec_.settings);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const double scale = window_dpi(hwnd) / 96.0;
      const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
      const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
      // Turns a logical client size into the outer size that the tracking limits expect: 200 by
      // 100 at scale 1.5 is 300 by 150 plus the frame. A limit missing from the plan leaves the
      // system's value in place.
      auto outer = [&](double w, double h) {
        RECT r{0, 0, static_cast<LONG>(w * scale + 0.5), static_cast<LONG>(h * scale + 0.5)};
        AdjustWindowRectEx(&r, style, FALSE, ex_style);
        return POINT{r.right - r.left, r.bottom - r.top};
      };
      if (plan.min_size) info->ptMinTrackSize = outer(plan.min_size->width, plan.min_size->height);
      if (plan.max_size) info->ptMaxTrackSize = outer(plan.max_size->width, plan.max_size->height);
      return 0;
    }
    case WM_CLOSE:
      // Without its close command the window ignores every request to close.
      if (spec_.settings && !spec_.settings->closable) return 0;
      // A callback that returns false keeps the window open; with no callback the close goes
      // ahead.
      if (spec_.on_close_requested && !spec_.on_close_requested()) return 0;
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      on_destroy(hwnd);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Runs inside `WM_DESTROY`, while the handle is still valid for removing the drop registration.
// Messages that follow find no user data and go to `DefWindowProcW`.
void Window::on_destroy(HWND hwnd) {
  if (drop_target_) {
    release_file_drops(hwnd);
    drop_target_->detach();
    drop_target_->Release();
    drop_target_ = nullptr;
  }
  events_.reset();
  // The web view's subclass releases it once this has run.
  if (small_icon_) DestroyIcon(small_icon_);
  small_icon_ = nullptr;
  hwnd_ = nullptr;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  // Called last, when `hwnd()` is already null and `query` answers with an error; no member is
  // touched afterwards.
  if (!silent_destroy_ && spec_.on_destroyed) spec_.on_destroyed();
}

}  // namespace oriel::win32
