#pragma once
// The Windows backend: Win32 windows hosting WebView2 web views, on one main thread. Each window
// is made by window.cpp; its web view by web_view.cpp, its drop target by drop_target.cpp; the
// system opener is opener.cpp.
#include <windows.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "oriel/port/backend.hpp"
#include "oriel/port/main_thread_call.hpp"
#include "window.hpp"

namespace oriel::win32 {

class Win32Backend final : public oriel::Backend {
 public:
  Win32Backend();

  [[nodiscard]] Platform platform() const override;
  [[nodiscard]] std::optional<std::filesystem::path> data_root() const override;
  Status create_window(WindowSpec spec) override;

  // Pages post only from their top-level document here: every token names that frame, and the
  // document in it by the web view's number. A script for a document that has been replaced is
  // dropped.
  void evaluate(const std::string& label, FrameToken frame, const std::string& script) override;
  // Answers go only to the document that made the call; a later document of the same origin (the
  // page reloaded) hears that the callback is gone, any other hears nothing.
  void answer(const std::string& label, FrameToken frame, const CallbackAnswer& answer) override;

  int run_loop() override;
  void quit(int exit_code) override;
  void post_to_main(std::function<void()> task) override;

  // Answered on the main thread; other threads wait there through the caller.
  Result<WindowAnswer> query_window(const std::string& label, WindowQuery query) override;
  Status open_address(const std::string& address,
                      const std::optional<std::string>& program) override;

 private:
  static constexpr UINT kRunTasks = WM_APP + 1;

  static LRESULT CALLBACK dispatcher_procedure(HWND hwnd, UINT message, WPARAM wparam,
                                               LPARAM lparam);

  Window* find(const std::string& label);
  Status prepare_thread();
  Status create_web_view(Window& window);
  // Runs the message loop until `done` is true; false when the loop was told to end meanwhile.
  bool pump_until(const bool& done);
  // Runs the tasks posted to the main thread so far, in their order.
  void run_tasks();

  HWND dispatcher_ = nullptr;
  bool thread_ready_ = false;
  int exit_code_ = 0;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  MainThreadCaller caller_;
};

}  // namespace oriel::win32
