// Win32 and WebView2 under Wine, with the stand-in runtime (tests/windows/standin_runtime) as the
// web engine: it has no script engine, so the driver plays the page through the stand-in's
// control entry (a text posted, a request, a navigation, the page's close, a process that ends)
// and reads back the scripts that the backend ran in each document. The window manager's part is
// played with the window's own Win32 calls.
#include <windows.h>
// After windows.h:
#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "conformance.hpp"
#include "dragged_files.hpp"
#include "oriel/invoke.hpp"
#include "text.hpp"

namespace conformance {
namespace {

using namespace std::chrono_literals;
using lumivar::test::DraggedFiles;
using nlohmann::json;
using oriel::win32::widen;

// The stand-in's folder under the test program's, as a runtime shipped with an application.
constexpr const char* kRuntimeFolder = "conformance-runtime";

std::filesystem::path program_folder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// A header's value in a response's header lines ("Name: value", one a line), by its name in any
// case.
std::string header(const std::string& lines, const std::string& name) {
  std::size_t start = 0;
  while (start < lines.size()) {
    auto end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == name.size() && CompareStringOrdinal(widen(line.substr(0, colon)).c_str(), -1,
                                                     widen(name).c_str(), -1, TRUE) == CSTR_EQUAL) {
      const auto value = line.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
    start = end + 1;
  }
  return {};
}

class Win32Driver final : public Driver {
 public:
  Win32Driver() : backend_(oriel::make_platform_backend()) {
    // The stand-in appends every call to a log beside itself; each run starts a new one.
    std::error_code ignored;
    std::filesystem::remove(program_folder() / kRuntimeFolder / "EBWebView" / "x64" / "calls.log",
                            ignored);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    profile_ = std::filesystem::path(temp) /
               ("oriel-conformance-" + std::to_string(GetCurrentProcessId()));
  }
  ~Win32Driver() override {
    backend_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
  }

  [[nodiscard]] std::string platform() const override {
    return "Win32 (Wine, with the stand-in web view runtime)";
  }
  oriel::Backend& backend() override { return *backend_; }

  [[nodiscard]] std::optional<std::string> cannot(Ability ability) const override {
    if (ability == Ability::Subframes)
      return "WebView2 reports only what the top-level document posts, so the web view hears "
             "nothing of a subframe's documents";
    return std::nullopt;
  }

  void prepare(oriel::WindowSpec& spec) override {
    spec.fixed_runtime_folder = kRuntimeFolder;
    spec.profile_dir = profile_;
    // The stand-in plays one web view at a time: the new window's is the one that counts now,
    // from its first document on.
    if (GetModuleHandleW(L"EmbeddedBrowserWebView.dll"))
      next_document_ = state().value("documents_made", 0) + 1;
  }

  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) override {
    const auto end = std::chrono::steady_clock::now() + limit;
    MSG message;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
      } else {
        Sleep(1);
      }
    }
    return true;
  }

  bool wait_for_page(const std::string&, const std::string& url,
                     std::chrono::milliseconds limit) override {
    return pump_until(
        [&] {
          const json now = state();
          return now.value("document", 0) >= next_document_ && now.value("source", "") == url &&
                 !now.value("closed", true);
        },
        limit);
  }

  void page_posts(const std::string&, const std::string& text) override {
    play({{"do", "message"}, {"source", state().value("source", "")}, {"text", text}});
  }

  std::optional<Fetched> page_fetches(const std::string&, const std::string& url,
                                      const std::string& method) override {
    const json entry = play({{"do", "request"}, {"uri", url}, {"method", method}});
    const json outcome = entry.value("outcome", json::object());
    if (!outcome.value("answered", false)) return std::nullopt;
    return Fetched{outcome.value("status", 0), unhex(outcome.value("body_hex", "")),
                   header(outcome.value("headers", ""), "content-type")};
  }

  // The stand-in keeps every script; nothing to get ready.
  void page_awaits_answer(const std::string&, std::uint32_t) override {}

  // The scripts run in the current document that call the callback, as the backend hands an
  // answer over (oriel::callback_script): their values.
  std::vector<std::string> page_answers(const std::string&, std::uint32_t callback) override {
    const std::string head = "if(typeof window[\"_" + std::to_string(callback) + "\"]";
    const std::string call = "window[\"_" + std::to_string(callback) + "\"](";
    std::vector<std::string> values;
    for (const auto& script : current_scripts()) {
      if (script.rfind(head, 0) != 0) continue;
      const auto start = script.find(call);
      const auto end = script.rfind(");else ");
      if (start == std::string::npos || end == std::string::npos || end < start) continue;
      const std::string literal = script.substr(start + call.size(), end - start - call.size());
      if (script == oriel::callback_script(callback, literal)) values.push_back(literal);
    }
    return values;
  }

  std::size_t page_ran(const std::string&, const std::string& mark) override {
    std::size_t count = 0;
    for (const auto& script : current_scripts())
      if (script.find(mark) != std::string::npos) ++count;
    return count;
  }

  void navigate(const std::string&, const std::string& url) override {
    const json entry = play({{"do", "commit"}, {"uri", url}});
    EXPECT_FALSE(entry.value("outcome", json::object()).value("cancel", false))
        << "the backend cancelled the navigation to " << url;
  }

  void navigate_unreported(const std::string&, const std::string& url) override {
    play({{"do", "commit"}, {"uri", url}, {"reported", false}});
  }

  void report_commit(const std::string&) override { play({{"do", "content-loading"}}); }

  void go_back(const std::string&, bool reported) override {
    play({{"do", "back"}, {"reported", reported}});
  }

  void navigate_posting_on_leave(const std::string& label, const std::string& url,
                                 const std::string& text) override {
    const json before = state();
    navigate(label, url);
    play({{"do", "message"},
          {"source", before.value("source", "")},
          {"text", text},
          {"from", before.value("document", 0)}});
  }

  void request_close(const std::string& label) override {
    if (HWND window = find_window(label)) PostMessageW(window, WM_CLOSE, 0, 0);
  }

  void page_closes(const std::string&) override { play({{"do", "close"}}); }

  void end_page_process(const std::string&) override {
    // The page's own process (a renderer): the page is loaded again as a new document.
    next_document_ = state().value("documents_made", 0) + 1;
    play({{"do", "process-failed"}, {"kind", 1}});
  }

  void end_engine(const std::string&) override {
    // The browser process: the runtime closes the web view, and the backend makes a new one
    // that loads the start page again.
    next_document_ = state().value("documents_made", 0) + 1;
    play({{"do", "process-failed"}, {"kind", 0}});
  }

  void page_adds_frame(const std::string&, const std::string&) override {
    ADD_FAILURE() << "no subframes here";
  }
  void frame_posts(const std::string&, const std::string&) override {
    ADD_FAILURE() << "no subframes here";
  }
  void page_removes_frame(const std::string&) override { ADD_FAILURE() << "no subframes here"; }

  void resize(const std::string& label, int width, int height) override {
    HWND window = find_window(label);
    ASSERT_NE(window, nullptr) << "no window for " << label;
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void move(const std::string& label, int x, int y) override {
    HWND window = find_window(label);
    ASSERT_NE(window, nullptr) << "no window for " << label;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // OLE's drag loop, played on the drop target that the window registered (the system keeps it
  // in the window's OleDropTargetInterface property): enter, move, then drop or leave, at the
  // window's middle. A window that registered none takes no drop.
  void focus(const std::string& label) override {
    HWND window = find_window(label);
    ASSERT_NE(window, nullptr) << "no window for " << label;
    SetForegroundWindow(window);
  }

  // A plain window of the driver's own becomes the active one.
  void unfocus(const std::string&) override {
    if (!elsewhere_) {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = DefWindowProcW;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"ConformanceElsewhere";
      RegisterClassExW(&window_class);
      elsewhere_ =
          CreateWindowExW(0, L"ConformanceElsewhere", L"Elsewhere", WS_OVERLAPPEDWINDOW, 700, 500,
                          200, 150, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      ShowWindow(elsewhere_, SW_SHOWNORMAL);
    }
    SetForegroundWindow(elsewhere_);
  }

  // The theme that apps use, as the system keeps it for the user (absent means light), and the
  // notice that the system sends every top-level window when it changes.
  // The system's own message for a window that moved to a display of another density: the new
  // density, and the rectangle that the window is to take, here the one it has.
  void change_scale(const std::string& label, double factor) override {
    HWND window = find_window(label);
    ASSERT_NE(window, nullptr) << "no window for " << label;
    RECT suggested{};
    GetWindowRect(window, &suggested);
    const auto dpi = static_cast<WORD>(96 * factor);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  }

  void set_system_theme(std::optional<oriel::Theme> theme) override {
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    if (theme) {
      const DWORD light = *theme == oriel::Theme::Light ? 1 : 0;
      RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &light,
                      sizeof light);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
    }
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
          SendMessageW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
          return TRUE;
        },
        0);
  }

  void drag_files(const std::string& label, const std::vector<std::string>& paths,
                  bool drop) override {
    HWND window = find_window(label);
    ASSERT_NE(window, nullptr) << "no window for " << label;
    auto* target = static_cast<IDropTarget*>(GetPropW(window, L"OleDropTargetInterface"));
    if (!target) return;
    std::vector<std::wstring> files;
    for (const auto& path : paths) files.push_back(widen(path));
    DraggedFiles data(std::move(files));
    RECT client{};
    GetClientRect(window, &client);
    POINT middle{client.right / 2, client.bottom / 2};
    ClientToScreen(window, &middle);
    const POINTL at{middle.x, middle.y};
    const DWORD offered = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    DWORD effect = offered;
    target->DragEnter(&data, MK_LBUTTON, at, &effect);
    pump_for(30ms);
    effect = offered;
    target->DragOver(MK_LBUTTON, at, &effect);
    pump_for(30ms);
    effect = offered;
    if (drop) {
      target->Drop(&data, 0, at, &effect);
    } else {
      target->DragLeave();
    }
  }

 private:
  using Control = int(__cdecl*)(const char*, char*, int);

  // One request to the stand-in loaded in this process; its answer.
  json control(const json& request) {
    HMODULE runtime = GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
    const auto entry = runtime ? reinterpret_cast<Control>(reinterpret_cast<void*>(
                                     GetProcAddress(runtime, "StandinControl")))
                               : nullptr;
    if (!entry) {
      ADD_FAILURE() << "the stand-in runtime is not loaded, or has no control entry";
      return json::object();
    }
    const std::string text = request.dump();
    std::string reply(4096, '\0');
    int length = entry(text.c_str(), reply.data(), static_cast<int>(reply.size()));
    if (length >= static_cast<int>(reply.size())) {
      // Asked again with room enough; only a state request can be asked twice.
      if (request.contains("play")) {
        ADD_FAILURE() << "the stand-in's answer to a step did not fit";
        return json::object();
      }
      reply.assign(static_cast<std::size_t>(length) + 1, '\0');
      length = entry(text.c_str(), reply.data(), static_cast<int>(reply.size()));
    }
    reply.resize(static_cast<std::size_t>(length));
    return json::parse(reply, nullptr, false);
  }

  json play(const json& step) {
    json entry = control({{"play", step}});
    EXPECT_FALSE(entry.contains("error")) << "the stand-in could not play " << step.dump();
    return entry;
  }

  json state() { return control({{"state", true}}); }

  std::vector<std::string> current_scripts() {
    const json now = state();
    const int document = now.value("document", 0);
    std::vector<std::string> scripts;
    for (const auto& run : now.value("executed", json::array()))
      if (run.value("document", -1) == document) scripts.push_back(run.value("script", ""));
    return scripts;
  }

  HWND find_window(const std::string& label) {
    const auto title = backend_->query_window(label, oriel::WindowQuery::Title);
    if (!title.ok()) return nullptr;
    return FindWindowW(nullptr, widen(std::get<std::string>(*title)).c_str());
  }

  std::unique_ptr<oriel::Backend> backend_;
  std::filesystem::path profile_;
  HWND elsewhere_ = nullptr;  // the window that takes the focus away
  // The least document number that wait_for_page accepts: after a process ended, the page's next.
  int next_document_ = 1;
};

}  // namespace

std::unique_ptr<Driver> make_driver() { return std::make_unique<Win32Driver>(); }

}  // namespace conformance
