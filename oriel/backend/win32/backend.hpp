#pragma once
// The Windows backend: Win32 windows hosting WebView2 web views, on one main thread. Each window
// is made by window.cpp; its web view by web_view.cpp, its drop target by drop_target.cpp; the
// system opener is opener.cpp.
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <ole2.h>
#include <shlobj.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "opener.hpp"
#include "oriel/port/backend.hpp"
#include "oriel/port/main_thread_call.hpp"
#include "web_view.hpp"
#include "window.hpp"
#include "window_queries.hpp"

namespace oriel::win32 {

class Win32Backend final : public oriel::Backend {
 public:
  Win32Backend() : caller_([this](std::function<void()> task) { post_to_main(std::move(task)); }) {}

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
    CoTaskMemFree(folder);
    return root;
  }

  Status create_window(WindowSpec spec) override;

  // Pages post only from their top-level document here: every token names that frame, and the
  // document in it by the web view's number. A script for a document that has been replaced is
  // dropped.
  void evaluate(const std::string& label, FrameToken frame, const std::string& script) override {
    Window* window = find(label);
    if (window && window->web_view) window->web_view->execute_script(frame.document, script);
  }

  // Answers go only to the document that made the call; a later document of the same origin (the
  // page reloaded) hears that the callback is gone, any other hears nothing.
  void answer(const std::string& label, FrameToken frame, const CallbackAnswer& answer) override {
    Window* window = find(label);
    if (!window || !window->web_view) return;
    window->web_view->answer(frame.document,
                             callback_script(answer.callback, std::string_view(answer.literal)),
                             missing_callback_script(answer.callback));
  }

  int run_loop() override {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    caller_.close();
    return exit_code_;
  }

  void quit(int exit_code) override {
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
    if (dispatcher_) PostMessageW(dispatcher_, kRunTasks, 0, 0);
  }

  // Answered on the main thread; other threads wait there through the caller.
  Result<WindowAnswer> query_window(const std::string& label, WindowQuery query) override {
    return caller_.call([this, label, query]() -> Result<WindowAnswer> {
      Window* window = find(label);
      if (!window || !window->hwnd)
        return Error{ErrorKind::WindowNotFound, "no window with the label `" + label + "`"};
      return answer_window_query(
          window->hwnd, query,
          window->spec.settings ? window->spec.settings->color_theme : std::nullopt);
    });
  }

  Status open_address(const std::string& address,
                      const std::optional<std::string>& program) override {
    return shell_open(address, program);
  }

 private:
  static constexpr UINT kRunTasks = WM_APP + 1;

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
  void run_tasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(tasks_mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

  HWND dispatcher_ = nullptr;
  bool thread_ready_ = false;
  int exit_code_ = 0;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  MainThreadCaller caller_;
};

}  // namespace oriel::win32
