#pragma once
// One window's WebView2 web view: created on the window's thread, kept on the window's whole
// client area by a subclass of the window, released when the window is destroyed.
//
// The runtime names no document with a posted message, nor with a script it runs or a text it
// posts: each acts on whatever document is current when the runtime carries it out, and the
// runtime promises no order between a document's commit (ContentLoading), what the document does
// and a back/forward restore (which may come without ContentLoading at all). The web view
// therefore keeps its own record of the top-level document in the window's document ledger,
// begun only by ContentLoading, and holds in every order:
//
// - A document speaks through a token of 128 random bits that it alone receives. The page-side
//   shim draws a secret of its own as its document starts (and again as it comes back from the
//   cache, a new document) and asks with it; the web view answers only an ask whose sender has
//   the recorded document's origin, hands each recorded document's token to the first such ask
//   alone, and posts it bound to that secret, which only the asking shim holds. ContentLoading
//   posts a notice on which a shim asks again (its first ask may have come too early).
// - A text counts only with the recorded document's token and from a sender of that document's
//   origin (the address the runtime names with the message); it is judged by the address the
//   document committed with, never by one read when the text arrives.
// - Every script for a document carries that document's number, which the shim learnt with its
//   token; the shim runs it only in that document and drops it elsewhere.
//
// Where the web view cannot tell which document shows, nothing is granted: an ask goes
// unanswered, a text is ignored, a script is dropped by the document it reaches. Frames' messages
// never reach the web view's handler. Numbers are never given twice in one window, across new web
// views too.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com.hpp"
#include "oriel/port/document_ledger.hpp"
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
  std::string document_guard;    // the shim's global that runs a script in one document alone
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

// The voice of the recorded top-level document: its token, and the shim's secret that claimed it.
struct DocumentVoice {
  std::uint64_t number = 0;
  std::wstring token;       // 32 lower-case hexadecimal digits; empty: the document cannot be heard
  std::wstring claimed_by;  // the secret of the one ask that was answered; empty: none yet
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

  // Runs a script in the top-level document. With a document number (not 0), only in that
  // document: it goes only while the record holds that document, and the shim runs it only there.
  // Dropped once the web view is gone.
  void execute_script(std::uint64_t document, const std::string& script);
  // Answers a call of the document with that number, in that document alone: `answer` while the
  // record holds it; `gone` (the warning that the callback is gone) in a later document of the
  // same origin (the page reloaded); nothing for any other document.
  void answer(std::uint64_t document, const std::string& answer, const std::string& gone);

 private:
  explicit WebView(HWND window) : window_(window) {}
  Status start(WebViewSetup setup, const MessagePump& pump);
  // Environment, controller, settings, scripts, handlers and the first navigation.
  Status open(WebViewSetup setup);
  // Everything not named here keeps the runtime's default.
  Status apply_settings();
  // The start-up scripts, in their order, before every document's own; returns once the runtime
  // has completed every addition.
  Status add_startup_scripts();
  // One named handler below for each of the runtime's events that the web view takes.
  Status install_handlers();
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
    // The window's documents, shared by every web view the window has had.
    std::shared_ptr<DocumentLedger> ledger;
    DocumentVoice voice;  // of the recorded top-level document
    bool closed = false;  // the controller was closed: the handlers do nothing more
  };

  // The runtime's events. Each handler is handed the shared part that its registration holds.
  static HRESULT on_web_message(Shared& shared, webview2::WebView* sender,
                                webview2::WebMessageReceivedEventArgs* args);
  static HRESULT on_content_loading(Shared& shared, webview2::WebView* sender);
  static HRESULT on_close_requested(Shared& shared);
  static HRESULT on_resource_requested(Shared& shared,
                                       webview2::WebResourceRequestedEventArgs* args);
  static HRESULT on_process_failed(Shared& shared, HWND window, webview2::WebView* sender,
                                   webview2::ProcessFailedEventArgs* args);

  HWND window_;
  MessagePump pump_;
  std::shared_ptr<RestartPolicy> restarts_ = std::make_shared<RestartPolicy>();
  std::shared_ptr<DocumentLedger> ledger_ = std::make_shared<DocumentLedger>();
  bool subclassed_ = false;
  ComPtr<webview2::Controller> controller_;
  ComPtr<webview2::WebView> webview_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace oriel::win32
