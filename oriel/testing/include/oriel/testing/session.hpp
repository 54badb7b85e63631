#pragma once
// The shell's application runtime on a backend that the caller drives, without an event loop:
// for the tests and the developer tool, which post texts as pages would and report window events
// as a backend would.
#include <memory>
#include <string>

#include "oriel/invoke.hpp"
#include "oriel/port/backend.hpp"
#include "oriel/result.hpp"
#include "oriel/settings.hpp"

namespace oriel {
class Application;
class FileAccessScope;
}  // namespace oriel

namespace oriel::testing {

// This run's names of the page's event dispatch function and listener registry.
struct EventNames {
  std::string dispatch;
  std::string registry;
};

class Session {
 public:
  // On the thread that plays the main thread.
  Session(CommandHandler handler, std::shared_ptr<const AppSettings> settings, Backend& backend);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Builds every window of the settings on the backend.
  Status build();
  // Declares a window that exists without build().
  void add_window(const MainWindowSettings& window);
  [[nodiscard]] bool has_window(const std::string& label) const;

  // What a backend reports.
  void handle_message(const std::string& label, const std::string& source_url,
                      const std::string& text, FrameToken frame = FrameToken::top());
  void handle_event(const std::string& label, const WindowEvent& event);
  bool handle_close_requested(const std::string& label);
  void handle_destroyed(const std::string& label);

  // Waits until the worker pool has nothing left to do.
  void wait_for_workers();
  [[nodiscard]] EventNames run_names() const;
  // What the shell's file operations may reach (complete for the core's own tests only).
  [[nodiscard]] const FileAccessScope& file_scope() const;

 private:
  std::unique_ptr<Application> app_;
};

}  // namespace oriel::testing
