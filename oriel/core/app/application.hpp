#pragma once
// The running application: builds the windows of the settings, and takes what the backend
// reports to the router, the operation groups, the event registry or the application's handler.
// Everything platform-specific goes through the Backend.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "app/event_registry.hpp"
#include "app/file_access_scope.hpp"
#include "app/router.hpp"
#include "app/window_registry.hpp"
#include "app/worker_pool.hpp"
#include "bridge/groups.hpp"
#include "bridge/startup_scripts.hpp"
#include "oriel/invoke.hpp"
#include "oriel/port/backend.hpp"
#include "oriel/settings.hpp"

namespace oriel {

class Application final : public GroupHost {
 public:
  // Must be created on the main thread, which alone evaluates scripts in pages.
  Application(CommandHandler handler, std::shared_ptr<const AppSettings> settings, Backend& backend,
              EventScriptNames names = EventScriptNames::draw());
  ~Application() override;

  // Builds every window of the settings, in order; the first failure is returned.
  Status build();

  // What the backend reports, on the main thread.
  // frame names the sending document; answers to the message are evaluated there.
  void handle_message(const std::string& label, const std::string& source_url,
                      const std::string& text, FrameToken frame = FrameToken::top());
  void handle_frame_gone(const std::string& label, FrameToken frame);
  void handle_document_ended(const std::string& label, FrameToken document);
  void handle_event(const std::string& label, const WindowEvent& event);
  bool handle_close_requested(const std::string& label);
  void handle_destroyed(const std::string& label);

  // Declares a window that exists without build() (tools and tests).
  void add_window(const MainWindowSettings& window);
  // Waits until the worker pool has nothing left to do (tools and tests).
  void wait_for_workers() { pool_.wait_idle(); }

  [[nodiscard]] const EventScriptNames& run_names() const { return events_.names(); }
  [[nodiscard]] bool has_listener(const std::string& label, const std::string& event) const {
    return events_.has_listener(label, event);
  }
  // What the shell's file operations may reach; dropped files and folders join it.
  [[nodiscard]] const FileAccessScope& file_scope() const { return file_scope_; }

  // GroupHost.
  [[nodiscard]] const PackageDetails& package() const override { return settings_->package; }
  [[nodiscard]] const std::string& version_text() const override { return version_text_; }
  [[nodiscard]] bool has_window(const std::string& label) const override {
    return windows_.contains(label);
  }
  Result<nlohmann::json> query_window(const std::string& label, WindowQuery query) override;
  [[nodiscard]] const ShellOpenScope* open_scope() const override;
  Status open_address(const std::string& address,
                      const std::optional<std::string>& program) override;
  std::uint32_t listen(const WindowRef& caller, const EventListen& listen) override;
  void unlisten(const WindowRef& caller, const EventUnlisten& unlisten) override;
  void emit(const EventEmit& emit) override;

 private:
  class WindowTarget;

  void route(const std::string& label, const std::string& source_url, const std::string& text,
             FrameToken frame);
  void run_group(const std::string& group, InvokeRequest request);
  // Evaluates a script in one document of a window now (main thread) or from the main thread
  // (others).
  void evaluate(const std::string& label, FrameToken frame, std::string script);
  void answer(const std::string& label, FrameToken frame, CallbackAnswer answer);
  // Runs the task now on the main thread, or hands it to the main thread from any other.
  template <typename Task>
  void on_main_thread(Task task);
  std::shared_ptr<ScriptTarget> target_for(const std::string& label, FrameToken frame);
  Result<std::string> resolve_start_url(const WindowAddress& address) const;

  CommandHandler handler_;
  std::shared_ptr<const AppSettings> settings_;
  Backend& backend_;
  const Platform platform_;
  const ShellNames names_;
  std::string version_text_;
  std::thread::id main_thread_;

  Router router_;
  WindowRegistry windows_;
  EventRegistry events_;
  FileAccessScope file_scope_;

  WorkerPool pool_;  // last: its threads stop before anything they use goes away
};

}  // namespace oriel
