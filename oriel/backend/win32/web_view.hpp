#pragma once
// One window's WebView2 web view: created on the window's thread, kept on the window's whole
// client area by a subclass of the window, released when the window is destroyed.
//
// The runtime names no document with a posted message, and a message that the old document posts
// while it unloads may arrive after the next one has committed. The web view therefore names each
// top-level document itself when it commits (ContentLoading, raised before any script of the
// document runs; a document brought back from the back/forward cache counts as a new one): the
// next number, the address it committed with, and a token of 128 random bits, which it posts to
// that document alone (the runtime discards a posted message once its document has gone). The
// page-side shim keeps the token out of the page's reach and puts it in front of every text it
// posts; an empty text asks for the token again. A text counts only when it carries the current
// document's token, and it is judged by the address that document committed with, never by an
// address read when the text arrives. Frames' messages never reach the web view's handler.
// Numbers start at 1 and are never given twice in one window, across new web views too.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com.hpp"
#include "oriel/port/restart_policy.hpp"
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
  std::wstring resource_filter;  // the pattern of the internal origin's addresses (ShellNames)
  std::string start_url;

  // A text posted by the current top-level document (without its token), with the address that
  // document committed with and its number.
  std::function<void(const std::string& source_url, const std::string& text,
                     std::uint64_t document)>
      on_message;
  // A request for the internal origin; no value: the shell gives no answer.
  std::function<std::optional<WebResponse>(const WebRequest&)> on_resource;
  // A page asked to close its window (window.close).
  std::function<void()> on_page_close;
  // Every document of the window is gone: a new top-level document replaced them (called before
  // any script of it runs), or the engine's process that held them ended (called before the web
  // view is reloaded or made again, whether or not that is still allowed).
  std::function<void()> on_documents_gone;
};

// A top-level document as the web view names it.
struct PageDocument {
  std::uint64_t number = 0;
  std::wstring token;   // 32 lower-case hexadecimal digits; empty: the document cannot be heard
  std::string address;  // the address it committed with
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

  // Runs a script in the top-level document. With a document number (not 0), only while that
  // document is the current one: what is meant for one document never reaches the next. Dropped
  // once the web view is gone.
  void execute_script(std::uint64_t document, const std::string& script);
  // Answers a call of the document with that number: `answer` while it is the current document;
  // `gone` (the warning that the callback is gone) when a later document of the same origin holds
  // the web view (the page reloaded); nothing for any other document.
  void answer(std::uint64_t document, const std::string& answer, const std::string& gone);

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
    std::shared_ptr<RestartPolicy> restarts;
    // The last number given to a document of the window, by any of its web views.
    std::shared_ptr<std::uint64_t> last_document;
    PageDocument document;  // the current top-level one; number 0 before the first commits
    // The origins of the window's latest documents by number, for answers that come late; shared
    // like the numbers.
    std::shared_ptr<std::map<std::uint64_t, std::string>> origins;
    bool closed = false;  // the controller was closed: the handlers do nothing more
  };

  HWND window_;
  MessagePump pump_;
  std::shared_ptr<RestartPolicy> restarts_ = std::make_shared<RestartPolicy>();
  std::shared_ptr<std::uint64_t> last_document_ = std::make_shared<std::uint64_t>(0);
  std::shared_ptr<std::map<std::uint64_t, std::string>> origins_ =
      std::make_shared<std::map<std::uint64_t, std::string>>();
  bool subclassed_ = false;
  ComPtr<webview2::Controller> controller_;
  ComPtr<webview2::WebView> webview_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace oriel::win32
