/*
 * Runs Win32 windows and their web views on one thread with a message loop. Other work is queued
 * in tasks_ under tasks_mutex_, and a message to a hidden window makes the loop drain the queue;
 * quit uses this path, and window queries reach the thread through caller_. The first
 * create_window prepares the thread; each call then makes the native window, files it under its
 * label and builds the web view, pumping messages meanwhile. Scripts and answers find their window
 * by label and are dropped when it or its web view is absent.
 */
#include "backend.hpp"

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
#include "drop_target.hpp"
#include "oriel/port/backend.hpp"
#include "opener.hpp"
#include "text.hpp"
#include "web_view.hpp"
#include "window_events.hpp"
#include "window_queries.hpp"

namespace oriel {

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<win32::Win32Backend>(); }

namespace win32 {
namespace {

constexpr wchar_t kDispatcherClass[] = L"OrielDispatcher";
constexpr const char* kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// Per-monitor awareness version 2, then version 1, then per-monitor for the process, then
// system awareness: the first that the system accepts. Done once, before the first window.
void declare_dpi_awareness() {
  static bool done = false;
  if (done) return;
  done = true;
  using SetContext = BOOL(WINAPI*)(HANDLE);
  // Looked up at run time because older systems lack the function; when it is missing, the next
  // way is tried.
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

// The application's resource folder: where its executable is.
std::filesystem::path executable_folder() {
  wchar_t path[MAX_PATH * 4];
  // The length leaves out the terminating null. A failed call returns 0, which gives an empty
  // path.
  const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

std::wstring user_ui_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = L"";
  // Turns the numeric id of the user's display language into a name such as de-DE; the call
  // returns 0 on failure, and en-US then stands in.
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                       LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES) > 0) {
    return name;
  }
  return L"en-US";
}

}  // namespace

// caller_ is the last member declared, so the queue and mutex behind this function are constructed
// before it and destroyed after it.
Win32Backend::Win32Backend()
    : caller_([this](std::function<void()> task) { post_to_main(std::move(task)); }) {}

Platform Win32Backend::platform() const {
  return Platform{OperatingSystem::Windows, PostChannel::HostObject,
                  InternalSiteAddress::HttpsHost};
}

std::optional<std::filesystem::path> Win32Backend::data_root() const {
  PWSTR folder = nullptr;
  std::optional<std::filesystem::path> root;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)) && folder &&
      *folder) {
    root = std::filesystem::path(folder);
  }
  // The folder string has to be freed whether or not the call succeeded, and null is accepted. The
  // path above already holds its own copy.
  CoTaskMemFree(folder);
  return root;
}

void Win32Backend::evaluate(const std::string& label, FrameToken frame, const std::string& script) {
  Window* window = find(label);
  // A window is in the map before its web view is adopted, so both are tested; a script that
  // arrives in between is dropped.
  if (window && window->web_view()) window->web_view()->execute_script(frame.document, script);
}

void Win32Backend::answer(const std::string& label, FrameToken frame,
                          const CallbackAnswer& answer) {
  Window* window = find(label);
  if (!window || !window->web_view()) return;
  window->web_view()->answer(frame.document,
                             callback_script(answer.callback, std::string_view(answer.literal)),
                             missing_callback_script(answer.callback));
}

int Win32Backend::run_loop() {
  MSG message;
  // GetMessageW returns 0 for the quit message and -1 on an error, so the loop must test for more
  // than 0; a plain truth test would go on after an error.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // After the loop nothing handles kRunTasks any more, so the caller is closed before the exit
  // code is returned.
  caller_.close();
  return exit_code_;
}

void Win32Backend::quit(int exit_code) {
  // PostQuitMessage ends the loop of the thread that calls it, so it has to run as a task on the
  // main thread.
  post_to_main([this, exit_code] {
    exit_code_ = exit_code;
    PostQuitMessage(exit_code);
  });
}

void Win32Backend::post_to_main(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  // Without the message window the task just waits in the queue; prepare_thread posts kRunTasks
  // once the window exists.
  if (dispatcher_) PostMessageW(dispatcher_, kRunTasks, 0, 0);
}

Result<WindowAnswer> Win32Backend::query_window(const std::string& label, WindowQuery query) {
  // The lookup happens inside the call, so that windows_ is read on the main thread. The label and
  // query are captured by value, so the task does not depend on the caller's arguments.
  return caller_.call([this, label, query]() -> Result<WindowAnswer> {
    const Window* window = find(label);
    if (!window)
      return Error{ErrorKind::WindowNotFound, "no window with the label `" + label + "`"};
    return window->query(query);
  });
}

Status Win32Backend::open_address(const std::string& address,
                                  const std::optional<std::string>& program) {
  return shell_open(address, program);
}

// The map keeps ownership of the result. Unlike operator[], the search adds no entry for an
// unknown label.
Window* Win32Backend::find(const std::string& label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void Win32Backend::run_tasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(tasks_mutex_);
    // Taking the whole queue lets the tasks run without the lock, so they may post others; those
    // wait for their own message. If three tasks were posted before the first message is handled,
    // that message runs all three and the other two find an empty queue.
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task();
}

Status Win32Backend::prepare_thread() {
  // Set only once every step has succeeded, so after a failure the next create_window tries again.
  if (thread_ready_) return success();
  declare_dpi_awareness();
  // A single-threaded apartment for the web view and for drag and drop.
  const HRESULT ole = OleInitialize(nullptr);
  // A thread that already has OLE initialised gets S_FALSE, which passes this test; one in a
  // multithreaded apartment fails it.
  if (FAILED(ole))
    return Error{ErrorKind::Window, "OLE could not be initialised: " + hex_result(ole)};

  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (auto registered = Window::register_class(instance); !registered) return registered;

  WNDCLASSEXW dispatcher_class{};
  dispatcher_class.cbSize = sizeof dispatcher_class;
  dispatcher_class.lpfnWndProc = dispatcher_procedure;
  dispatcher_class.hInstance = instance;
  dispatcher_class.lpszClassName = kDispatcherClass;
  RegisterClassExW(&dispatcher_class);
  // HWND_MESSAGE makes a message-only window: it is never shown and gets no broadcast messages.
  dispatcher_ = CreateWindowExW(0, kDispatcherClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, this);
  if (!dispatcher_)
    return Error{ErrorKind::Window, "the main thread's message window could not be created"};
  // Must be in place before the kRunTasks posted below is handled, because dispatcher_procedure
  // runs nothing while this pointer is null.
  SetWindowLongPtrW(dispatcher_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  thread_ready_ = true;
  // Tasks posted before the message window existed.
  PostMessageW(dispatcher_, kRunTasks, 0, 0);
  return success();
}

Status Win32Backend::create_window(WindowSpec spec) {
  if (auto ready = prepare_thread(); !ready) return ready;
  auto owned = std::make_unique<Window>(std::move(spec));
  Window& window = *owned;
  // Tested before the native window is made, so a duplicate label leaves nothing to undo.
  if (find(window.label()))
    return Error{ErrorKind::Window, "a window with label `" + window.label() + "` already exists"};
  if (auto made = window.create_native_window(
          [this](std::function<void()> task) { post_to_main(std::move(task)); });
      !made) {
    return made;
  }
  // Filed before the web view is created, because that step pumps messages and what runs then may
  // look the window up. The reference stays valid: moving the unique_ptr does not move the Window.
  windows_[window.label()] = std::move(owned);

  if (auto created = create_web_view(window); !created) {
    window.destroy_silently();
    return created;
  }
  return success();
}

// `done` is a reference because a handler run by DispatchMessageW sets it while this loop is
// active; it is read again before each wait.
bool Win32Backend::pump_until(const bool& done) {
  MSG message;
  while (!done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // The quit message has been consumed here, so it is posted again with the same code;
      // otherwise run_loop would wait on without ending. An error only returns false.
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
  const WindowSpec& spec = window.spec();
  const MainWindowSettings& settings = *spec.settings;
  // A runtime shipped with the application: the loader (and whatever reads the documented
  // variable) finds it through WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, under the executable's folder.
  if (spec.fixed_runtime_folder) {
    const std::wstring folder = (executable_folder() / *spec.fixed_runtime_folder).wstring();
    // The variable belongs to the whole process, so it must be set before WebView::create and
    // stays set for later windows.
    if (!SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.c_str())) {
      return Error{ErrorKind::WebEngine, "the fixed runtime's folder could not be set: " +
                                             result_message(HRESULT_FROM_WIN32(GetLastError()))};
    }
  }
  WebViewSetup setup;
  setup.label = window.label();
  setup.environment.user_data_folder = spec.profile_dir;
  setup.environment.language = user_ui_language();
  // Arguments from the settings replace the default ones; they are not added to them.
  setup.environment.browser_arguments =
      widen(settings.extra_browser_arguments.value_or(kDefaultBrowserArguments));
  if (settings.user_agent_override) setup.user_agent = widen(*settings.user_agent_override);
  setup.startup_scripts = spec.startup_scripts;
  setup.resource_filter = widen(spec.names.resource_filter);
  setup.document_guard = spec.names.document_guard;
  setup.start_url = spec.start_url;
  // WebView2 reports only what the top-level document posts; the web view names its documents
  // and tells which one sent a text.
  setup.on_message = [forward = spec.on_message](const std::string& source, const std::string& text,
                                                 std::uint64_t document) {
    // The frame part is always 0, for the top-level document. The document number comes back as
    // frame.document in evaluate and answer, which pass it to the web view.
    if (forward) forward(source, text, FrameToken{0, document});
  };
  setup.on_resource = spec.on_resource;
  HWND hwnd = window.hwnd();
  // Captures the handle, not the Window, so the function holds no reference to an object that may
  // be gone. DestroyWindow sends no WM_CLOSE, so nothing that handles that message is asked first.
  setup.on_page_close = [hwnd] { DestroyWindow(hwnd); };
  setup.on_documents_gone = spec.on_documents_gone;

  // WebView2 delivers its completion handlers through this thread's message loop, so creation has
  // to pump messages while it waits. Posted tasks and other windows' messages can therefore run
  // before this returns.
  auto created = WebView::create(window.hwnd(), std::move(setup),
                                 [this](const bool& done) { return pump_until(done); });
  if (!created) return created.error();
  // The web view's windows exist now: their drop targets become the window's.
  window.adopt_web_view(std::move(created).value());
  return success();
}

LRESULT CALLBACK Win32Backend::dispatcher_procedure(HWND hwnd, UINT message, WPARAM wparam,
                                                    LPARAM lparam) {
  if (message == kRunTasks) {
    // Null for messages that arrive before prepare_thread has stored the pointer.
    if (auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      backend->run_tasks();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace win32
}  // namespace oriel
