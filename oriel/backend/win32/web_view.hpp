#pragma once
// One window's WebView2 web view: created on the window's thread, kept on the window's whole
// client area by a subclass of the window, released when the window is destroyed.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com.hpp"
#include "oriel/port/restart_budget.hpp"
#include "oriel/result.hpp"
#include "oriel/web_resource.hpp"
#include "webview2_abi.hpp"
#include "webview2_loader.hpp"

namespace oriel::win32 {

// What the web view is made from, and where what it reports goes (all on the window's thread).
struct WebViewSetup {
  std::string label;  // the window's, for what is reported on stderr
  EnvironmentRequest environment;
  std::optional<std::wstring> user_agent;  // none: the runtime's own
  std::vector<std::string> startup_scripts;
  std::wstring resource_filter;  // the internal origin's addresses, "https://<name>.*"
  std::string start_url;

  // A text posted by a document, with the address of the document that posted it.
  std::function<void(const std::string& source_url, const std::string& text)> on_message;
  // A request for the internal origin; no value: the shell gives no answer.
  std::function<std::optional<WebResponse>(const WebRequest&)> on_resource;
  // A page asked to close its window (window.close).
  std::function<void()> on_page_close;
  // The engine's process that held the window's documents ended: every document is gone. Called
  // before the web view is reloaded or made again, whether or not that is still allowed.
  std::function<void()> on_documents_gone;
};

// Keeps dispatching the thread's messages until the flag is set; false when the application
// ended meanwhile.
using MessagePump = std::function<bool(const bool& done)>;

class WebView {
 public:
  // Environment, controller, settings, start-up scripts, handlers and the first navigation, in
  // this order; the navigation waits until every start-up script's addition has completed, so
  // that the first document runs them all. Then the window is subclassed and the keyboard focus
  // moves into the web view. Any failure on the way is an error and leaves no web view behind.
  static Result<std::unique_ptr<WebView>> create(HWND window, WebViewSetup setup,
                                                 const MessagePump& pump);

  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  ~WebView();

  // Runs a script in the current top-level document; dropped once the web view is gone.
  void execute_script(const std::string& script);

 private:
  explicit WebView(HWND window) : window_(window) {}
  Status start(WebViewSetup setup, const MessagePump& pump);
  // Environment, controller, settings, scripts, handlers and the first navigation.
  Status open(WebViewSetup setup);
  // The engine's browser process ended and took the web view with it: a new one, made the same way.
  void recreate();
  // Closes the controller; its handlers do nothing more.
  void close_engine();
  void fit_to_client_area();
  void release();
  static LRESULT CALLBACK subclass_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                             UINT_PTR id, DWORD_PTR self);

  // What the event handlers that the runtime holds need; they may outlive this object.
  struct Shared {
    WebViewSetup setup;
    ComPtr<webview2::Environment> environment;
    // Shared by every web view the window has had: a page that keeps taking the engine down is
    // brought back only a few times.
    std::shared_ptr<RestartBudget> restarts;
    bool closed = false;  // the controller was closed: the handlers do nothing more
  };

  HWND window_;
  MessagePump pump_;
  std::shared_ptr<RestartBudget> restarts_ = std::make_shared<RestartBudget>();
  bool subclassed_ = false;
  ComPtr<webview2::Controller> controller_;
  ComPtr<webview2::WebView> webview_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace oriel::win32
