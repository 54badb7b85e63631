#include "web_view.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "consent.hpp"
#include "ipc_names.hpp"
#include "link_policy.hpp"

namespace oriel::gtk {

using nlohmann::json;

namespace {

// The most pop-up windows that the pages of one window may hold open at once. A page may open one
// without the user's doing anything, so without a bound a page opens windows until the machine
// runs out of memory. At the bound `window.open` answers null, as for a pop-up the engine does not
// open, until one of them closes.
constexpr std::size_t kMaxPopupWindows = 20;

}  // namespace

WebView::WebView(const WindowSpec& spec, const MainWindowSettings& settings,
                 WebKitWebContext* context, WindowHooks hooks)
    : spec_(spec), settings_(settings), hooks_(std::move(hooks)) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& source : spec_.startup_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, TRUE);
  // No back/forward cache. What a document registered with the shell lives exactly as long as the
  // document: the shell forgets it once the next document announces itself. A document brought
  // back from the cache would still hold its handlers, its pending calls and its idea of what it
  // listens for, while the shell had let go of all of them (a close veto that no longer vetoes,
  // for one). Going back loads the page afresh instead, and it starts as every document does.
  webkit_settings_set_enable_page_cache(web_settings, FALSE);
  if (settings.user_agent_override)
    webkit_settings_set_user_agent(web_settings, settings.user_agent_override->c_str());
  if (spec_.log_console)
    webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, TRUE);
  if (spec_.stand_in_media_devices)
    webkit_settings_set_enable_mock_capture_devices(web_settings, TRUE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, "settings", web_settings,
                                       nullptr));
  g_object_ref_sink(view_);
  g_object_unref(web_settings);
  g_object_unref(content);

  if (settings.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }

  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "event", G_CALLBACK(on_view_event), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  auto consent = std::make_shared<Consent>();
  consent->watch(view_);
  apply_link_policy(view_, spec_.names.internal_scheme, popup_maker(), std::move(consent), false);
}

WebView::~WebView() {
  detach();
  g_object_unref(view_);
}

void WebView::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void WebView::detach() {
  if (detached_) return;
  detached_ = true;
  g_signal_handlers_disconnect_by_data(view_, this);
}

void WebView::evaluate(FrameToken frame, const std::string& script) {
  if (detached_) return;
  if (!frame.is_top() || frame.document != 0) {
    // Only the web process knows the frames and their documents: its extension evaluates there.
    GVariant* params = g_variant_new("(tts)", static_cast<guint64>(frame.value),
                                     static_cast<guint64>(frame.document), script.c_str());
    webkit_web_view_send_message_to_page(view_,
                                         webkit_user_message_new(gtk_ipc::kEvaluateInFrame, params),
                                         nullptr, nullptr, nullptr);
    return;
  }
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebView::answer(FrameToken frame, const CallbackAnswer& answer) {
  if (detached_) return;
  const std::string missing = missing_callback_script(answer.callback);
  GVariant* params = g_variant_new(
      "(ttuss)", static_cast<guint64>(frame.value), static_cast<guint64>(frame.document),
      static_cast<guint32>(answer.callback), answer.literal.c_str(), missing.c_str());
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(gtk_ipc::kAnswer, params),
                                       nullptr, nullptr, nullptr);
}

void WebView::evaluate_for_result(const std::string& body, std::function<void(Result<json>)> done) {
  if (detached_) {
    done(Error{ErrorKind::WindowClosed, "the window has been closed"});
    return;
  }
  auto* callback = new std::function<void(Result<json>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<json>)>> done(
            static_cast<std::function<void(Result<json>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          Error failure{ErrorKind::Script, error ? error->message : "the script failed"};
          if (error) g_error_free(error);
          (*done)(std::move(failure));
          return;
        }
        json out = nullptr;
        if (!jsc_value_is_undefined(value)) {
          gchar* text = jsc_value_to_json(value, 0);
          if (text) out = json::parse(text, nullptr, false);
          g_free(text);
          if (out.is_discarded()) out = nullptr;
        }
        g_object_unref(value);
        (*done)(std::move(out));
      },
      callback);
}

std::optional<WebResponse> WebView::serve(const WebRequest& request) const {
  if (!spec_.on_resource) return std::nullopt;
  return spec_.on_resource(request);
}

namespace {

// How long a close request waits for the web process to name the documents that ended.
constexpr guint kSettleWaitMs = 1000;

struct SettleTicket {
  std::weak_ptr<WebView*> view;
  unsigned round = 0;
};

}  // namespace

void WebView::settle_documents(std::function<void()> then) {
  if (detached_) return;
  settling_.push_back(std::move(then));
  if (settling_.size() > 1) return;  // the round under way serves this one too
  const unsigned round = ++settle_round_;
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new(gtk_ipc::kEndedDocuments, nullptr), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SettleTicket> ticket(static_cast<SettleTicket*>(data));
        WebKitUserMessage* reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        const auto view = ticket->view.lock();
        if (view)
          (*view)->settled(ticket->round,
                           reply ? webkit_user_message_get_parameters(reply) : nullptr);
        if (reply) g_object_unref(reply);
      },
      new SettleTicket{self_, round});
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kSettleWaitMs,
      [](gpointer data) -> gboolean {
        const auto* ticket = static_cast<SettleTicket*>(data);
        if (const auto view = ticket->view.lock()) (*view)->settled(ticket->round, nullptr);
        return G_SOURCE_REMOVE;
      },
      new SettleTicket{self_, round},
      [](gpointer data) { delete static_cast<SettleTicket*>(data); });
}

void WebView::settled(unsigned round, GVariant* ended) {
  if (round != settle_round_ || settling_.empty()) return;  // a round that has ended already
  auto waiting = std::move(settling_);
  settling_.clear();
  if (detached_) return;
  if (ended && g_variant_is_of_type(ended, G_VARIANT_TYPE("(a(tt))")) && spec_.on_document_ended) {
    GVariantIter* documents = nullptr;
    g_variant_get(ended, "(a(tt))", &documents);
    guint64 frame = 0;
    guint64 document = 0;
    while (g_variant_iter_next(documents, "(tt)", &frame, &document)) {
      if (document != 0) spec_.on_document_ended(FrameToken{frame, document});
    }
    g_variant_iter_free(documents);
  }
  for (auto& then : waiting) {
    if (detached_) return;
    then();
  }
}

// A new top-level document has committed, before any script of it runs: every document of the
// page before it is gone, with its frames, whether or not the new one runs script.
void WebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebView* self) {
  if (event != WEBKIT_LOAD_COMMITTED || self->detached_) return;
  if (self->spec_.on_documents_gone) self->spec_.on_documents_gone();
}

gboolean WebView::on_user_message(WebKitWebView*, WebKitUserMessage* message, WebView* self) {
  const gchar* name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, gtk_ipc::kFrameGone) == 0) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) return TRUE;
    guint64 frame = 0;
    g_variant_get(params, "(t)", &frame);
    // A subframe's token is the engine's id of its frame, never 0 (the top-level token).
    if (frame != 0 && !self->detached_ && self->spec_.on_frame_gone)
      self->spec_.on_frame_gone(FrameToken{frame});
    return TRUE;
  }
  if (g_strcmp0(name, gtk_ipc::kPostedMessage) != 0) return FALSE;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ttbss)"))) return TRUE;
  guint64 frame = 0;
  guint64 document = 0;
  gboolean top_level = FALSE;
  const gchar* uri = nullptr;
  const gchar* text = nullptr;
  g_variant_get(params, "(ttb&s&s)", &frame, &document, &top_level, &uri, &text);

  // The message shim's pointer texts serve the frameless window's resize borders and never reach
  // the bridge.
  const std::string_view posted(text);
  const ShellNames& names = self->spec_.names;
  if (posted == names.mouse_move || posted == names.left_mouse_down) {
    if (self->hooks_.resize_hint) self->hooks_.resize_hint(posted);
    return TRUE;
  }

  if (!self->spec_.on_message) return TRUE;
  // A subframe is named by the engine's id of its frame, which is never 0, the token of the
  // top-level document.
  if ((!top_level && frame == 0) || document == 0) return TRUE;
  self->spec_.on_message(uri, std::string(posted), FrameToken{top_level ? 0 : frame, document});
  return TRUE;
}

void WebView::on_view_close(WebKitWebView*, WebView* self) {
  if (self->hooks_.close) self->hooks_.close();
}

// The web process that held the window's documents ended (it crashed, or the engine ended it for
// its memory): the documents are gone and the view shows nothing until it loads again.
void WebView::on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, WebView* self) {
  if (self->detached_) return;
  if (self->spec_.on_documents_gone) self->spec_.on_documents_gone();
  const auto decision = self->restarts_.decide(
      self->settings_.label,
      ProcessEnd{"web process", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                    ? "exceeded its memory limit"
                                    : "ended"});
  std::fputs(decision.diagnostic.c_str(), stderr);
  if (decision.action == RestartAction::LeaveAsItIs) return;
  // A page that had not committed yet has no address of its own to reload.
  const gchar* uri = webkit_web_view_get_uri(view);
  if (uri && *uri) {
    webkit_web_view_reload(view);
  } else {
    webkit_web_view_load_uri(view, self->spec_.start_url.c_str());
  }
}

// A page opens a new window (window.open, a link with a target of its own).
GtkWidget* WebView::on_create(WebKitWebView* view, WebKitNavigationAction*, WebView* self) {
  WebKitWebView* popup = self->open_popup(view, false);
  return popup ? GTK_WIDGET(popup) : nullptr;
}

WebKitWebView* WebView::open_popup(WebKitWebView* related, bool show) {
  if (popups_ >= kMaxPopupWindows) return nullptr;
  GtkWidget* popup_view = webkit_web_view_new_with_related_view(related);
  // A pop-up's gestures and questions are its window's.
  auto consent = Consent::of(related);
  if (!consent) consent = std::make_shared<Consent>();
  consent->watch(WEBKIT_WEB_VIEW(popup_view), related);
  apply_link_policy(WEBKIT_WEB_VIEW(popup_view), spec_.names.internal_scheme, popup_maker(),
                    std::move(consent), true);
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  ++popups_;
  g_signal_connect_data(
      popup, "destroy", G_CALLBACK(+[](GtkWidget*, std::weak_ptr<WebView*>* owner) {
        if (const auto view = owner->lock()) --(*view)->popups_;
      }),
      new std::weak_ptr<WebView*>(self_),
      [](gpointer owner, GClosure*) { delete static_cast<std::weak_ptr<WebView*>*>(owner); },
      G_CONNECT_DEFAULT);
  gtk_window_set_default_size(GTK_WINDOW(popup), 800, 600);
  gtk_container_add(GTK_CONTAINER(popup), popup_view);
  g_signal_connect(
      popup_view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* v, GtkWidget* window) {
        GdkRectangle geometry{};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(v), &geometry);
        if (geometry.width > 0 && geometry.height > 0) {
          gtk_window_resize(GTK_WINDOW(window), geometry.width, geometry.height);
        }
        gtk_widget_show_all(window);
      }),
      popup);
  g_signal_connect_swapped(popup_view, "close", G_CALLBACK(gtk_widget_destroy), popup);
  g_signal_connect(popup_view, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, GtkWidget* window) {
                     const gchar* title = webkit_web_view_get_title(v);
                     gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
                   }),
                   popup);
  if (show) gtk_widget_show_all(popup);
  return WEBKIT_WEB_VIEW(popup_view);
}

MakePopup WebView::popup_maker() const {
  return [owner = std::weak_ptr<WebView*>(self_)](WebKitWebView* related,
                                                  bool show) -> WebKitWebView* {
    const auto view = owner.lock();
    return view ? (*view)->open_popup(related, show) : nullptr;
  };
}

// Pinching never zooms the page.
gboolean WebView::on_view_event(GtkWidget*, GdkEvent* event, WebView*) {
  return event->type == GDK_TOUCHPAD_PINCH ? TRUE : FALSE;
}

}  // namespace oriel::gtk
