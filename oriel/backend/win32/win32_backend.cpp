// The Windows backend: Win32 windows hosting WebView2 web views, on one main thread.
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <dwmapi.h>
#include <knownfolders.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <shlwapi.h>

#include <cstring>
#include <deque>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "com.hpp"
#include "display.hpp"
#include "file_drop.hpp"
#include "main_thread_call.hpp"
#include "oriel/port/backend.hpp"
#include "shell_open.hpp"
#include "text.hpp"
#include "web_view.hpp"
#include "window_events.hpp"
#include "window_queries.hpp"

namespace oriel {
namespace {

using win32::apply_frame_theme;
using win32::ComPtr;
using win32::narrow;
using win32::system_function;
using win32::system_prefers_dark;
using win32::widen;
using win32::window_dpi;

// The class of the application's windows. prepare_thread registers it once, and window_procedure
// serves every window made from it.
constexpr wchar_t kWindowClass[] = L"OrielWindow";
constexpr wchar_t kDispatcherClass[] = L"OrielDispatcher";
// Carries no data: the work itself waits in tasks_, so one message may run several tasks and a
// later one may find the queue empty.
constexpr UINT kRunTasks = WM_APP + 1;
// How long a worker thread waits for the main thread to answer a window query.
constexpr std::chrono::seconds kQueryTimeout{10};
// Used only when the settings give no extra arguments. A given value replaces this text instead of
// adding to it, so a caller that still wants these features off must repeat them.
constexpr const char* kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// Per-monitor awareness version 2, then version 1, then per-monitor for the process, then
// system awareness: the first that the system accepts. Done once, before the first window.
void declare_dpi_awareness() {
  // Set before the first try, so the sequence runs once per process even when no step succeeds.
  static bool done = false;
  if (done) return;
  done = true;
  using SetContext = BOOL(WINAPI*)(HANDLE);
  // Looked up at run time because older systems lack the function; a missing one falls through to
  // the next step. The pseudo-handle -4 stands for version 2 and -3 for version 1.
  if (auto set = system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    if (set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))) ||
        set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3)))) {
      return;
    }
  }
  using SetAwareness = HRESULT(WINAPI*)(int);
  if (auto set = system_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
    if (SUCCEEDED(set(2))) return;  // per-monitor
  }
  SetProcessDPIAware();
}

// An icon from straight RGBA pixels, rows top to bottom.
HICON make_icon(const Image& image) {
  // The width is widened to size_t before the multiplication, so the product is not computed in a
  // narrower type. A 32 by 32 image needs 4096 bytes; a shorter buffer gives no icon, and surplus
  // bytes are ignored.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() < std::size_t{image.width} * image.height * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  // The masks describe each pixel as a little-endian 32-bit number with blue in the lowest byte,
  // so the bytes in memory run blue, green, red, alpha. The V5 header is used because it has a
  // field for the alpha mask.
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
  // Swaps red and blue and keeps green and alpha: the source bytes 10 20 30 255 are stored as 30
  // 20 10 255. Rows need no padding, since four bytes per pixel already meet the bitmap's
  // alignment.
  for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) {
    out[i * 4 + 0] = image.rgba[i * 4 + 2];
    out[i * 4 + 1] = image.rgba[i * 4 + 1];
    out[i * 4 + 2] = image.rgba[i * 4 + 0];
    out[i * 4 + 3] = image.rgba[i * 4 + 3];
  }
  HBITMAP mask =
      CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it succeeds.
  // The icon belongs to the caller, who must call DestroyIcon on it.
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

// The application's resource folder: where its executable is.
std::filesystem::path executable_folder() {
  wchar_t path[MAX_PATH * 4];
  // A failed call returns length 0 and so gives an empty path; a folder joined to that stays
  // relative.
  const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

// Follows the language of the user's Windows interface, not the regional format. A neutral name (a
// language without a region) is accepted, and a failed conversion falls back to en-US.
std::wstring user_ui_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = L"";
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                       LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES) > 0) {
    return name;
  }
  return L"en-US";
}

// The state behind one native window. It lives on the heap, owned by windows_, so its address
// stays fixed: the window's user data and the event callbacks keep plain pointers to it. It
// outlasts the native window, and hwnd is null from WM_DESTROY on.
struct Window {
  std::string label;
  // spec.settings is a pointer to settings kept elsewhere. window_procedure reads them for as long
  // as the window lives, so they must live at least as long.
  WindowSpec spec;
  HWND hwnd = nullptr;
  // Owned here: WM_SETICON does not take the icon over, so it must exist while the window uses it
  // and is destroyed in WM_DESTROY.
  HICON small_icon = nullptr;
  std::unique_ptr<win32::WebView> web_view;
  bool silent_destroy = false;  // destroyed because creating it failed: nobody is told
  std::unique_ptr<win32::WindowEventSource> events;
  win32::FileDropTarget* drop_target = nullptr;  // one reference, ours
};

// The thread that constructs the backend counts as the main one. windows_ has no lock and belongs
// to that thread alone; tasks_ is the state shared with others, under tasks_mutex_. Other threads
// get in through post_to_main, or through query_window, which moves itself over.
class Win32Backend final : public Backend {
 public:
  Win32Backend()
      : main_thread_(GetCurrentThreadId()),
        caller_([this](std::function<void()> task) { post_to_main(std::move(task)); }) {}

  [[nodiscard]] Platform platform() const override {
    return Platform{OperatingSystem::Windows, PostChannel::HostObject,
                    InternalSiteAddress::HttpsHost};
  }

  [[nodiscard]] std::optional<std::filesystem::path> data_root() const override {
    PWSTR folder = nullptr;
    std::optional<std::filesystem::path> root;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)) && folder &&
        *folder) {
      root = std::filesystem::path(folder);
    }
    // The shell asks for the buffer to be freed even when the call failed; freeing null does
    // nothing.
    CoTaskMemFree(folder);
    return root;
  }

  Status create_window(WindowSpec spec) override;

  // Pages post only from their top-level document here, so every token names that document.
  void evaluate(const std::string& label, FrameToken, const std::string& script) override {
    // A script for an unknown label, or for a window whose web view is not finished yet, is
    // dropped without an error. web_view is set only once create_web_view has succeeded, although
    // messages are already handled while it waits.
    Window* window = find(label);
    if (window && window->web_view) window->web_view->execute_script(script);
  }

  void answer(const std::string& label, FrameToken frame, const CallbackAnswer& answer) override {
    evaluate(label, frame, callback_script(answer.callback, std::string_view(answer.literal)));
  }

  int run_loop() override {
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // No task posted from here on will be run by this loop, so cross-thread calls are closed
    // before returning.
    caller_.close();
    // The code comes from the task that quit posted, not from the message: a WM_QUIT from another
    // source leaves it at 0.
    return exit_code_;
  }

  void quit(int exit_code) override {
    // PostQuitMessage acts on the calling thread's own queue, so it has to run on the main thread.
    // Tasks queued before this one run first, and those taken in the same batch still finish
    // before the loop sees WM_QUIT.
    post_to_main([this, exit_code] {
      exit_code_ = exit_code;
      PostQuitMessage(exit_code);
    });
  }

  void post_to_main(std::function<void()> task) override {
    {
      std::lock_guard lock(tasks_mutex_);
      tasks_.push_back(std::move(task));
    }
    // Sent after the lock is released. While there is no dispatcher yet the task just waits in the
    // queue, and prepare_thread sends the message that picks it up. Even on the main thread a task
    // runs later, not inside this call.
    if (dispatcher_) PostMessageW(dispatcher_, kRunTasks, 0, 0);
  }

  Result<nlohmann::json> query_window(const std::string& label, WindowQuery query) override {
    if (GetCurrentThreadId() != main_thread_) {
      // The same method is run again on the main thread, where the check above passes. The label
      // and query are captured by copy because the task may still be queued when this call has
      // timed out and its caller's string is gone.
      return caller_.call([this, label, query] { return query_window(label, query); },
                          kQueryTimeout);
    }
    Window* window = find(label);
    // A destroyed window keeps its entry in windows_ with a null handle, so finding the label is
    // not enough.
    if (!window || !window->hwnd)
      return Error{"WindowNotFound", "no window with the label `" + label + "`"};
    return win32::answer_window_query(
        window->hwnd, query,
        window->spec.settings ? window->spec.settings->color_theme : std::nullopt);
  }

  Status open_address(const std::string& address,
                      const std::optional<std::string>& program) override {
    return win32::shell_open(address, program);
  }

 private:
  static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK dispatcher_procedure(HWND hwnd, UINT message, WPARAM wparam,
                                               LPARAM lparam);

  Window* find(const std::string& label) {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  Status prepare_thread();
  Status create_web_view(Window& window);
  // Runs the message loop until `done` is true; false when the loop was told to end meanwhile.
  bool pump_until(const bool& done);
  // Takes the whole queue in one swap and runs it without the lock, so a task may post again
  // without deadlocking; what it posts gets its own message. Three posts send three messages: the
  // first may run all three tasks, the others then find nothing. A task that pumps messages holds
  // back the rest of its batch, while newer tasks can run inside it.
  void run_tasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(tasks_mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

  DWORD main_thread_;
  HWND dispatcher_ = nullptr;
  bool thread_ready_ = false;
  int exit_code_ = 0;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  // Declared last and so destroyed first, while the queue and mutex that its posting function uses
  // still exist.
  win32::MainThreadCaller caller_;
};

Status Win32Backend::prepare_thread() {
  if (thread_ready_) return success();
  declare_dpi_awareness();
  // A single-threaded apartment for the web view and for drag and drop.
  const HRESULT ole = OleInitialize(nullptr);
  // S_FALSE, meaning that OLE was already initialised on this thread, counts as success. A thread
  // already in a multithreaded apartment fails here.
  if (FAILED(ole))
    return Error{"WindowError", "OLE could not be initialised: " + win32::hex_result(ole)};

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{sizeof window_class};
  window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class))
    return Error{"WindowError", "the window class could not be registered"};

  WNDCLASSEXW dispatcher_class{sizeof dispatcher_class};
  dispatcher_class.lpfnWndProc = dispatcher_procedure;
  dispatcher_class.hInstance = instance;
  dispatcher_class.lpszClassName = kDispatcherClass;
  RegisterClassExW(&dispatcher_class);
  // A message-only window is never shown, and its messages are delivered by whichever loop runs on
  // this thread: run_loop, pump_until or a system loop such as the one for moving a window.
  dispatcher_ = CreateWindowExW(0, kDispatcherClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, this);
  if (!dispatcher_)
    return Error{"WindowError", "the main thread's message window could not be created"};
  SetWindowLongPtrW(dispatcher_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  thread_ready_ = true;
  // Tasks posted before the message window existed.
  PostMessageW(dispatcher_, kRunTasks, 0, 0);
  return success();
}

Status Win32Backend::create_window(WindowSpec spec) {
  if (auto ready = prepare_thread(); !ready) return ready;
  const MainWindowSettings defaults;
  const MainWindowSettings& settings = spec.settings ? *spec.settings : defaults;
  if (find(settings.label))
    return Error{"WindowError", "a window with label `" + settings.label + "` already exists"};

  auto owned = std::make_unique<Window>();
  Window& window = *owned;
  window.label = settings.label;
  // The settings reference stays valid after this move, since it names the pointed-to settings or
  // the local defaults, not a part of spec.
  window.spec = std::move(spec);

  DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (settings.resizable) style |= WS_THICKFRAME;
  if (settings.resizable && settings.maximizable) style |= WS_MAXIMIZEBOX;
  if (settings.minimizable) style |= WS_MINIMIZEBOX;
  // Having no frame outweighs resizable: the sizing border goes together with the caption.
  if (!settings.framed) style = (style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP;
  if (settings.start_fullscreen)
    style &= ~(WS_CAPTION | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME);
  DWORD ex_style = WS_EX_WINDOWEDGE | WS_EX_ACCEPTFILES | WS_EX_APPWINDOW;
  if (settings.topmost) ex_style |= WS_EX_TOPMOST;

  const std::wstring title = widen(settings.title);
  // Created without WS_VISIBLE, so theme, icon and size are in place before it is first shown. The
  // system picks the position, which the sizing below keeps.
  HWND hwnd = CreateWindowExW(ex_style, kWindowClass, title.c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd)
    return Error{"WindowError", "the window could not be created: " +
                                    win32::result_message(HRESULT_FROM_WIN32(GetLastError()))};
  window.hwnd = hwnd;
  // Messages sent during CreateWindowExW found no user data and got default handling; from here on
  // window_procedure works with this Window.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&window));
  windows_[window.label] = std::move(owned);

  // Frame theme, taskbar button, icons.
  apply_frame_theme(
      hwnd, settings.color_theme ? *settings.color_theme == Theme::Dark : system_prefers_dark());
  ComPtr<ITaskbarList> taskbar;
  if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                 reinterpret_cast<void**>(taskbar.put()))) &&
      SUCCEEDED(taskbar->HrInit())) {
    if (settings.hide_from_taskbar) {
      taskbar->DeleteTab(hwnd);
    } else {
      taskbar->AddTab(hwnd);
    }
  }
  window.small_icon = make_icon(window.spec.icon);
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window.small_icon));
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, 0);

  // Sizes and positions in the settings are in units of 1/96 inch: at 144 DPI the scale is 1.5,
  // and a width of 800 becomes 1200 pixels.
  const double scale = window_dpi(hwnd) / 96.0;
  if (settings.start_fullscreen) {
    MONITORINFO monitor{sizeof monitor};
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& r = monitor.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_FRAMECHANGED);
  } else {
    double width = settings.width, height = settings.height;
    // Each limit applies only when both its width and height are given. The maximum comes last and
    // wins a conflict: width 300 with minimum 400 and maximum 350 ends at 350.
    if (settings.min_width && settings.min_height) {
      width = std::max(width, *settings.min_width);
      height = std::max(height, *settings.min_height);
    }
    if (settings.max_width && settings.max_height) {
      width = std::min(width, *settings.max_width);
      height = std::min(height, *settings.max_height);
    }
    RECT frame{0, 0, static_cast<LONG>(width * scale + 0.5),
               static_cast<LONG>(height * scale + 0.5)};
    // The settings size the client area. The call grows the rectangle outwards by the frame,
    // leaving left and top zero or negative, hence the differences below.
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const bool maximize = settings.start_maximized && !settings.start_fullscreen;

  // Capture protection; refused on systems without display affinity, which is not fatal.
  if (settings.capture_protected) {
    using SetAffinity = BOOL(WINAPI*)(HWND, DWORD);
    if (auto set = system_function<SetAffinity>(L"user32.dll", "SetWindowDisplayAffinity")) {
      if (!set(hwnd, 0x11 /* exclude from capture */)) set(hwnd, 0x01 /* monitor */);
    }
  }
  if (settings.visible) {
    ShowWindow(hwnd, maximize ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    SetForegroundWindow(hwnd);
  } else if (maximize) {
    WINDOWPLACEMENT placement{sizeof placement};
    GetWindowPlacement(hwnd, &placement);
    placement.showCmd = SW_HIDE;
    placement.flags |= WPF_RESTORETOMAXIMIZED;
    SetWindowPlacement(hwnd, &placement);
  }
  // Greying the command also disables the caption's close button. WM_CLOSE can still arrive by
  // other ways, so window_procedure checks closable again.
  EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE,
                 MF_BYCOMMAND | (settings.closable ? MF_ENABLED : MF_GRAYED));
  if (settings.position_x && settings.position_y) {
    // A maximised window is restored first, so that the position applies to its normal state.
    if (IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    SetWindowPos(hwnd, nullptr, static_cast<int>(*settings.position_x * scale),
                 static_cast<int>(*settings.position_y * scale), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  // Files dropped on the window go to the shell (OLE was initialised with the thread).
  if (settings.accept_file_drops) {
    Window* target = &window;
    window.drop_target = new win32::FileDropTarget(
        [target](const WindowEvent& event) {
          if (target->spec.on_event) target->spec.on_event(event);
        },
        [this](std::function<void()> task) { post_to_main(std::move(task)); });
    win32::accept_file_drops(hwnd, window.drop_target);
  }
  if (settings.center_on_screen) {
    MONITORINFO monitor{sizeof monitor};
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT r{};
    GetWindowRect(hwnd, &r);
    const RECT& work = monitor.rcWork;
    // Runs after sizing and positioning, so centring overrides a given position. In a work area of
    // 1920 by 1040 at the origin, an 800 by 600 window lands at 560, 220.
    SetWindowPos(hwnd, nullptr, work.left + ((work.right - work.left) - (r.right - r.left)) / 2,
                 work.top + ((work.bottom - work.top) - (r.bottom - r.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
  }

  // Window events from here on; the state reached so far is where they start.
  {
    Window* target = &window;
    window.events = std::make_unique<win32::WindowEventSource>(
        [target](const WindowEvent& event) {
          if (target->spec.on_event) target->spec.on_event(event);
        },
        settings.color_theme);
    window.events->start(hwnd);
  }

  if (auto created = create_web_view(window); !created) {
    // Must be set before DestroyWindow, which runs the WM_DESTROY handler before it returns; the
    // caller learns of the failure from the returned status instead of on_destroyed.
    window.silent_destroy = true;
    DestroyWindow(hwnd);
    return created;
  }
  return success();
}

// The flag is a reference read anew after each message, because a handler run by DispatchMessageW
// is what sets it. Waiting here also runs posted tasks and window messages, so the window may even
// be destroyed meanwhile.
bool Win32Backend::pump_until(const bool& done) {
  MSG message;
  while (!done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // This loop has consumed WM_QUIT, so it is posted again with its code; otherwise run_loop
      // would wait on. An error (-1) is not passed on.
      if (got == 0)
        PostQuitMessage(static_cast<int>(message.wParam));  // leave it for the main loop
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

Status Win32Backend::create_web_view(Window& window) {
  const MainWindowSettings& settings = *window.spec.settings;
  // A runtime shipped with the application: the loader (and whatever reads the documented
  // variable) finds it through WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, under the executable's folder.
  if (window.spec.fixed_runtime_folder) {
    // An absolute folder in the spec replaces the executable's folder when joined. The variable is
    // set for the whole process, replacing any inherited value, and must be set before
    // WebView::create looks for a runtime.
    const std::wstring folder = (executable_folder() / *window.spec.fixed_runtime_folder).wstring();
    if (!SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.c_str())) {
      return Error{"WebView2Error", "the fixed runtime's folder could not be set: " +
                                        win32::result_message(HRESULT_FROM_WIN32(GetLastError()))};
    }
  }
  win32::WebViewSetup setup;
  setup.label = window.label;
  setup.environment.user_data_folder = window.spec.profile_dir;
  setup.environment.language = user_ui_language();
  setup.environment.browser_arguments =
      widen(settings.extra_browser_arguments.value_or(kDefaultBrowserArguments));
  if (settings.user_agent_override) setup.user_agent = widen(*settings.user_agent_override);
  setup.startup_scripts = window.spec.startup_scripts;
  const std::string& origin = window.spec.names.internal_origin;
  setup.resource_filter = widen(origin.substr(0, origin.find('.')) + ".*");
  setup.start_url = window.spec.start_url;
  // WebView2 reports only what the top-level document posts.
  setup.on_message = [forward = window.spec.on_message](const std::string& source,
                                                        const std::string& text) {
    if (forward) forward(source, text, FrameToken::top());
  };
  setup.on_resource = window.spec.on_resource;
  HWND hwnd = window.hwnd;
  // Destroys the window directly, without WM_CLOSE, so neither closable nor on_close_requested can
  // hold it back.
  setup.on_page_close = [hwnd] { DestroyWindow(hwnd); };
  setup.on_documents_gone = window.spec.on_documents_gone;

  auto created = win32::WebView::create(window.hwnd, std::move(setup),
                                        [this](const bool& done) { return pump_until(done); });
  if (!created) return created.error();
  window.web_view = std::move(created).value();

  // The web view's windows exist now: their drop targets become ours.
  if (window.drop_target) win32::take_over_file_drops(window.hwnd, window.drop_target);
  return success();
}

LRESULT CALLBACK Win32Backend::dispatcher_procedure(HWND hwnd, UINT message, WPARAM wparam,
                                                    LPARAM lparam) {
  if (message == kRunTasks) {
    if (auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      backend->run_tasks();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK Win32Backend::window_procedure(HWND hwnd, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
  // Null while the window is being created and again after WM_DESTROY, so late messages such as
  // WM_NCDESTROY get default handling.
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!window) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (window->events) {
    // The event source sees each message first; an answer from it ends the handling, and none lets
    // the cases below run.
    if (const auto handled = window->events->on_message(hwnd, message, wparam, lparam))
      return *handled;
  }
  switch (message) {
    case WM_GETMINMAXINFO: {
      const MainWindowSettings* s = window->spec.settings;
      if (!s) break;
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // Worked out on every request, so the limits follow the window's current DPI and styles. At
      // 144 DPI a minimum of 400 by 300 becomes a client area of 600 by 450 plus the frame.
      const double scale = window_dpi(hwnd) / 96.0;
      const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
      const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
      auto outer = [&](double w, double h) {
        RECT r{0, 0, static_cast<LONG>(w * scale + 0.5), static_cast<LONG>(h * scale + 0.5)};
        AdjustWindowRectEx(&r, style, FALSE, ex_style);
        return POINT{r.right - r.left, r.bottom - r.top};
      };
      if (s->min_width && s->min_height)
        info->ptMinTrackSize = outer(*s->min_width, *s->min_height);
      if (s->max_width && s->max_height)
        info->ptMaxTrackSize = outer(*s->max_width, *s->max_height);
      return 0;
    }
    case WM_CLOSE:
      // Without its close command the window ignores every request to close.
      if (window->spec.settings && !window->spec.settings->closable) return 0;
      // The callback returns false to keep the window open; without a callback the window closes.
      if (window->spec.on_close_requested && !window->spec.on_close_requested()) return 0;
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY: {
      if (window->drop_target) {
        win32::release_file_drops(hwnd);
        // Detached before our reference is given up, since the target may outlive it through
        // references held by others.
        window->drop_target->detach();
        window->drop_target->Release();
        window->drop_target = nullptr;
      }
      window->events.reset();
      // The web view's subclass releases it once this has run.
      if (window->small_icon) DestroyIcon(window->small_icon);
      window->small_icon = nullptr;
      window->hwnd = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      // Comes last, when the handle and user data are already cleared, so a query made from the
      // callback finds the window gone.
      if (!window->silent_destroy && window->spec.on_destroyed) window->spec.on_destroyed();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

// Call this on the thread that will create the windows and run the loop: the constructor records
// the calling thread as the main one.
std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<Win32Backend>(); }

}  // namespace oriel
