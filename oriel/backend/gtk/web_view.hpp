#pragma once
// One window's WebKitWebView: the start-up scripts, the texts that its documents post, scripts and
// answers evaluated in them, and its requests for the internal origin.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "link_policy.hpp"
#include "oriel/port/backend.hpp"
#include "oriel/port/restart_policy.hpp"

namespace oriel::gtk {

class WebView {
 public:
  // What the web view hands to its window.
  struct WindowHooks {
    std::function<void(std::string_view text)> resize_hint;  // a pointer text of the message shim
    std::function<void()> close;                             // the page asked to close its window
  };

  // spec and settings belong to the window, which outlives its web view.
  WebView(const WindowSpec& spec, const MainWindowSettings& settings, WebKitWebContext* context,
          WindowHooks hooks);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  [[nodiscard]] WebKitWebView* view() const { return view_; }
  [[nodiscard]] GtkWidget* widget() const { return GTK_WIDGET(view_); }

  void load(const std::string& url);
  // The window is gone: nothing more is reported, evaluated or answered.
  void detach();

  // Evaluates a script in the window's top-level document, or in the frame that a token of
  // on_message names (nothing happens when that frame is gone).
  void evaluate(FrameToken frame, const std::string& script);
  // Answers a call of the document that the token names: the web process calls the page's
  // callback itself, so no script is compiled for the answer.
  void answer(FrameToken frame, const CallbackAnswer& answer);
  void evaluate_for_result(const std::string& body,
                           std::function<void(Result<nlohmann::json>)> done);
  // A request of this web view for the internal origin.
  [[nodiscard]] std::optional<WebResponse> serve(const WebRequest& request) const;
  // Reports the documents of the page's frames that ended without a successor announcing itself
  // (one that runs no script), then runs `then`; also when the web process does not tell within
  // a moment, so that a page cannot hold a request up. Nothing runs once the window is gone.
  void settle_documents(std::function<void()> then);

 private:
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, WebView* self);
  static void on_view_close(WebKitWebView*, WebView* self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        WebView* self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, WebView* self);
  // A new pop-up window for a page of this view or of one of its pop-ups (the engine's own kind:
  // a plain window that is not one of the shell's and has no bridge), shown when its page is
  // ready or at once with `show`. At most kMaxPopupWindows at once: past that there is none
  // (nullptr) and window.open answers null; a pop-up that closes frees its place.
  WebKitWebView* open_popup(WebKitWebView* related, bool show);
  // open_popup for the link policy of the view and its pop-ups, while this view exists.
  [[nodiscard]] MakePopup popup_maker() const;
  static gboolean on_view_event(GtkWidget*, GdkEvent*, WebView* self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebView* self);
  // Ends one round of settle_documents: reports the ended documents (none when the web process
  // did not answer) and runs what waited, once.
  void settled(unsigned round, GVariant* ended);

  const WindowSpec& spec_;
  const MainWindowSettings& settings_;
  WindowHooks hooks_;
  WebKitWebView* view_ = nullptr;  // a reference of our own, released in the destructor
  bool detached_ = false;
  // Reloads after the engine's web process ended.
  RestartPolicy restarts_;
  // The pop-up windows that this view's pages hold open (kMaxPopupWindows at most).
  std::size_t popups_ = 0;
  // settle_documents: what waits for the current round, and the round's number.
  std::vector<std::function<void()>> settling_;
  unsigned settle_round_ = 0;
  // Lets the web process's late replies know whether this web view still exists.
  std::shared_ptr<WebView*> self_ = std::make_shared<WebView*>(this);
};

}  // namespace oriel::gtk
