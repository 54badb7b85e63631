#pragma once
// The narrow port that a platform backend implements. The core decides everything that can be
// stated without a window system; a backend only makes windows and web views, evaluates scripts,
// delivers answers, reports what happens and runs the loop.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oriel/invoke.hpp"
#include "oriel/port/diagnostics.hpp"
#include "oriel/port/platform.hpp"
#include "oriel/port/protocol.hpp"  // generated: WindowQuery, WindowEventKind
#include "oriel/port/window_values.hpp"
#include "oriel/result.hpp"
#include "oriel/settings.hpp"
#include "oriel/web_resource.hpp"

namespace oriel {

// One window event of a kind that the protocol's table names, with what that kind carries.
struct WindowEvent {
  WindowEventKind kind;
  WindowEventPayload payload;
};

// What the core hands the backend for one window; the callbacks run on the main thread.
struct WindowSpec {
  const MainWindowSettings* settings = nullptr;
  std::string start_url;                     // resolved, absolute
  std::vector<std::string> startup_scripts;  // in the order they must run in every document
  ShellNames names;                          // what pages and the backend share
  Image icon;
  std::optional<std::filesystem::path> profile_dir;  // none: the engine's default
  // A web view runtime shipped with the application: its folder, relative to the application's
  // resource folder. None: the runtime installed on the machine.
  std::optional<std::filesystem::path> fixed_runtime_folder;
  // Developer runs only: the pages' console messages also go to the standard error stream.
  bool log_console = false;
  // Developer and test runs only: the web engine offers pages stand-in cameras and microphones
  // (a machine under test has none, and a page's request for them is never asked otherwise).
  bool stand_in_media_devices = false;

  // A text posted by a document of this window, with that document's own address and the token
  // that names it for evaluate and answer (FrameToken::top() for the top-level document).
  std::function<void(const std::string& source_url, const std::string& text, FrameToken frame)>
      on_message;
  // A frame of the page is gone, and the document in it with it: removed from its page, not
  // replaced by a new document (which announces itself). Never the top-level document.
  std::function<void(FrameToken frame)> on_frame_gone;
  // One document has ended: the engine committed another in its frame, which may run no script
  // and so never announce itself. What the ended document registered ends with it (for a
  // top-level document, what every frame registered under it); a report about a document that
  // its frame no longer held changes nothing.
  std::function<void(FrameToken document)> on_document_ended;
  // Every document of the window is gone at once: the engine's process that held them ended, or
  // (where the backend learns of it before the new document's scripts run) a new top-level
  // document replaced them. The window stays; whatever the backend shows next announces itself as
  // a new document.
  std::function<void()> on_documents_gone;
  // A request for the internal origin; no value: the shell gives no answer.
  std::function<std::optional<WebResponse>(const WebRequest&)> on_resource;
  // A window event for the pages.
  std::function<void(const WindowEvent&)> on_event;
  // The user asked to close the window: true when the backend should destroy it now.
  std::function<bool()> on_close_requested;
  // The window has been destroyed.
  std::function<void()> on_destroyed;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // How this platform's pages reach the shell; the same for the backend's whole life.
  [[nodiscard]] virtual Platform platform() const = 0;
  // The folder under which the profile folder (named by the bundle identifier) lives; none
  // when the system cannot tell.
  [[nodiscard]] virtual std::optional<std::filesystem::path> data_root() const = 0;

  // Main thread only.
  virtual Status create_window(WindowSpec spec) = 0;
  // Evaluates a script in the document that a token of on_message names (FrameToken::top(): the
  // window's top-level document); nothing happens when that document's frame or window is gone.
  virtual void evaluate(const std::string& label, FrameToken frame, const std::string& script) = 0;
  // Answers a page's call in the document that the token names: calls the page's callback with
  // the value, or warns on its console when the callback is gone (callback_script states both).
  virtual void answer(const std::string& label, FrameToken frame, const CallbackAnswer& answer) = 0;
  virtual int run_loop() = 0;
  virtual void quit(int exit_code) = 0;

  // Any thread.
  virtual void post_to_main(std::function<void()> task) = 0;
  // Called from worker threads; the backend marshals to its main thread where it must.
  virtual Result<WindowAnswer> query_window(const std::string& label, WindowQuery query) = 0;
  // Hands an address to the system opener, or to the named program as its one argument.
  virtual Status open_address(const std::string& address,
                              const std::optional<std::string>& program) = 0;

  // What the backend offers tools and tests beyond the shell's needs, for the backend's whole
  // life; nullptr (the default) when it offers nothing. The shell never calls it.
  [[nodiscard]] virtual Diagnostics* diagnostics() { return nullptr; }
};

// Supplied by the backend library that the build selects.
std::unique_ptr<Backend> make_platform_backend();

// Builds the application on the given backend and runs its event loop; the run operation of
// ShellBuilder calls it with the platform's backend. Returns only on a start-up failure.
Error run_application(CommandHandler handler, AppSettings settings,
                      std::unique_ptr<Backend> backend);

}  // namespace oriel
