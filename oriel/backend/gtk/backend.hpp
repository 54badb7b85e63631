#pragma once
// The GTK + WebKitGTK backend: one GtkWindow with one WebKitWebView per window of the shell.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "oriel/port/backend.hpp"
#include "oriel/port/main_thread_call.hpp"
#include "downloads.hpp"
#include "permissions.hpp"

namespace oriel::gtk {

class Window;

// Also evaluates scripts for their result, for the developer tool and the end-to-end tests.
class GtkBackend final : public Backend, private Diagnostics {
 public:
  GtkBackend();
  ~GtkBackend() override;

  [[nodiscard]] Platform platform() const override {
    return Platform{OperatingSystem::Linux, PostChannel::MessageHandler,
                    InternalSiteAddress::CustomScheme};
  }
  [[nodiscard]] std::optional<std::filesystem::path> data_root() const override;

  Status create_window(WindowSpec spec) override;
  void evaluate(const std::string& label, FrameToken frame, const std::string& script) override;
  void answer(const std::string& label, FrameToken frame, const CallbackAnswer& answer) override;
  int run_loop() override;
  void quit(int exit_code) override;

  void post_to_main(std::function<void()> task) override;
  Result<WindowAnswer> query_window(const std::string& label, WindowQuery query) override;
  Status open_address(const std::string& address,
                      const std::optional<std::string>& program) override;

  Diagnostics* diagnostics() override { return this; }

  // For the windows: a window has been destroyed and leaves the window list.
  void window_destroyed(Window* window);
  // The window whose web view this is, or nullptr.
  Window* window_for_view(WebKitWebView* view) const;
  // What the person allowed or blocked so far, for every window of the process.
  [[nodiscard]] PermissionDecisions& permission_decisions() { return permission_decisions_; }

 private:
  // Diagnostics.
  void evaluate_for_result(const std::string& label, const std::string& body,
                           std::function<void(Result<nlohmann::json>)> done) override;

  Result<WebKitWebContext*> context_for(const WindowSpec& spec);
  Window* find(const std::string& label) const;
  void tell(WebKitWebView* view, const Notice& notice);

  bool display_ok_ = false;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  // One web context per profile folder ("" for the engine's default), kept for the process.
  std::map<std::string, WebKitWebContext*> contexts_;
  PermissionDecisions permission_decisions_;
  // Every download of every context, told in the window whose page started it.
  Downloads downloads_;

  int exit_code_ = 0;
  bool loop_running_ = false;
  bool quit_requested_ = false;

  // Main-thread round trips of worker threads.
  MainThreadCaller caller_;
};

}  // namespace oriel::gtk
