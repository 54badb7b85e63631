#pragma once
// The running application: its windows, the bridge's routing, the operation groups and the
// events between pages and the shell. Everything platform-specific goes through the Backend.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/file_access_scope.hpp"
#include "app/worker_pool.hpp"
#include "bridge/groups.hpp"
#include "bridge/remote_access.hpp"
#include "bridge/startup_scripts.hpp"
#include "oriel/backend.hpp"
#include "oriel/invoke.hpp"
#include "oriel/settings.hpp"
#include "oriel/url.hpp"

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
  void handle_message(const std::string& label, const std::string& source_url, const std::string& text,
                      FrameToken frame = FrameToken::top());
  void handle_frame_gone(const std::string& label, FrameToken frame);
  void handle_event(const std::string& label, const WindowEvent& event);
  bool handle_close_requested(const std::string& label);
  void handle_destroyed(const std::string& label);

  // Declares a window that exists without build() (tools and tests).
  void add_window(const MainWindowSettings& window);
  // Waits until the worker pool has nothing left to do (tools and tests).
  void wait_for_workers() { pool_.wait_idle(); }

  [[nodiscard]] const EventScriptNames& run_names() const { return names_; }
  [[nodiscard]] bool has_listener(const std::string& label, const std::string& event) const;
  // What the shell's file operations may reach; dropped files and folders join it.
  [[nodiscard]] const FileAccessScope& file_scope() const { return file_scope_; }

  // GroupHost.
  [[nodiscard]] const PackageDetails& package() const override { return settings_->package; }
  [[nodiscard]] const std::string& version_text() const override { return version_text_; }
  [[nodiscard]] bool has_window(const std::string& label) const override;
  Result<nlohmann::json> query_window(const std::string& label, WindowQuery query) override;
  [[nodiscard]] const ShellOpenScope* open_scope() const override;
  Status open_address(const std::string& address, const std::optional<std::string>& program) override;
  std::uint32_t listen(const WindowRef& caller, const EventListen& listen) override;
  void unlisten(const WindowRef& caller, const EventUnlisten& unlisten) override;
  void emit(const EventEmit& emit) override;

 private:
  class WindowTarget;
  struct WindowState {
    std::shared_ptr<WindowTarget> target;
  };

  // Where a page stands with the bridge: local, remote with an entry, or refused.
  struct PageAccess {
    bool local = false;
    const RemoteBridgeDomain* entry = nullptr;
    EncodedJson refusal;
  };
  const PageAccess& classify(const std::string& label, const std::string& source_url);

  void route(const std::string& label, const std::string& source_url, const std::string& text, FrameToken frame);
  // Drops the listeners that the document in `frame` (and, for the top-level one, its frames)
  // registered: a new document has replaced it.
  void forget_listeners(const std::string& label, FrameToken frame);
  bool is_local(const Url& page) const;
  // Evaluates a script in one document of a window now (main thread) or from the main thread
  // (others).
  void evaluate(const std::string& label, FrameToken frame, std::string script);
  void answer(const std::string& label, FrameToken frame, CallbackAnswer answer);
  // Runs the task now on the main thread, or hands it to the main thread from any other.
  template <typename Task>
  void on_main_thread(Task task);
  void deliver_event(const std::string& label, const std::string& event, const std::optional<std::string>& event_label,
                     const nlohmann::json& payload);
  std::shared_ptr<WindowTarget> target_for(const std::string& label, FrameToken frame);
  Result<std::string> resolve_start_url(const WindowAddress& address) const;

  CommandHandler handler_;
  std::shared_ptr<const AppSettings> settings_;
  Backend& backend_;
  EventScriptNames names_;
  std::string version_text_;
  std::optional<Url> internal_origin_;
  RemoteAccessList remote_access_;
  std::shared_ptr<SharedState> state_ = std::make_shared<SharedState>();
  std::thread::id main_thread_;

  // The last classification, by window and address: pages post many messages from one address,
  // and the outcome depends on nothing else.
  std::string classified_label_;
  std::string classified_url_;
  PageAccess classified_;
  bool has_classified_ = false;

  mutable std::mutex windows_mutex_;
  std::map<std::string, WindowState> windows_;

  mutable std::mutex listeners_mutex_;
  // label → event → listener id → the document that keeps the listener
  std::map<std::string, std::map<std::string, std::map<std::uint32_t, FrameToken>>> listeners_;
  std::atomic<std::uint32_t> next_listener_{1};

  FileAccessScope file_scope_;

  WorkerPool pool_;  // last: its threads stop before anything they use goes away
};

}  // namespace oriel
