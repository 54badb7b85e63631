#include "browser_keys.hpp"

#include <string>

#include "find_bar.hpp"

namespace oriel::gtk {
namespace {

// The engine claims every arrow key for scrolling, Alt or not, whether or not the page handled it,
// so Alt+Left and Alt+Right never come back unhandled. A script in a world of its own, which the
// page can neither see nor call, watches them in the top-level document instead: once the event
// has gone through all of the page's listeners, one that was not default-prevented is reported.
// Only the person's own keys count (isTrusted), so a page cannot make up a step in its history.
constexpr char kHistoryWorld[] = "oriel-browser-keys";
constexpr char kBackMessage[] = "orielHistoryBack";
constexpr char kForwardMessage[] = "orielHistoryForward";
constexpr char kHistoryKeysScript[] = R"js(
addEventListener('keydown', (event) => {
  if (!event.isTrusted || !event.altKey || event.ctrlKey || event.shiftKey || event.metaKey) return;
  const name = { ArrowLeft: 'orielHistoryBack', ArrowRight: 'orielHistoryForward' }[event.key];
  if (!name) return;
  const handlers = window.webkit.messageHandlers;
  setTimeout(() => { if (!event.defaultPrevented) handlers[name].postMessage(''); }, 0);
}, true);
)js";

}  // namespace

std::optional<BrowserKey> browser_key(guint keyval, GdkModifierType state) {
  const guint modifiers = state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK |
                                   GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK);
  const guint key = gdk_keyval_to_lower(keyval);
  switch (modifiers) {
    case 0:
      if (key == GDK_KEY_F5) return BrowserKey::Reload;
      if (key == GDK_KEY_F3) return BrowserKey::FindNext;
      if (key == GDK_KEY_Escape) return BrowserKey::CloseFind;
      break;
    case GDK_SHIFT_MASK:
      if (key == GDK_KEY_F3) return BrowserKey::FindPrevious;
      break;
    case GDK_CONTROL_MASK:
      if (key == GDK_KEY_r) return BrowserKey::Reload;
      if (key == GDK_KEY_p) return BrowserKey::Print;
      if (key == GDK_KEY_f) return BrowserKey::Find;
      break;
    case GDK_MOD1_MASK:
      if (key == GDK_KEY_Left || key == GDK_KEY_KP_Left) return BrowserKey::Back;
      if (key == GDK_KEY_Right || key == GDK_KEY_KP_Right) return BrowserKey::Forward;
      break;
    default:
      break;
  }
  return std::nullopt;
}

BrowserKeys::BrowserKeys(GtkWindow* window, WebKitWebView* view, FindBar& find_bar)
    : window_(window), view_(view), find_bar_(find_bar) {
  // After the window's own handling: a key reaches this handler only when neither a widget of the
  // window nor the page used it. The web view first hands every key to the page and claims it;
  // a key whose keydown the page did not handle, the engine sends through the window once more,
  // and then the web view lets it pass.
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(on_key_press), this);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kHistoryKeysScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kHistoryWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  for (const char* name : {kBackMessage, kForwardMessage}) {
    const std::string signal = std::string("script-message-received::") + name;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_history_key), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content, name,
                                                                         kHistoryWorld);
  }
}

BrowserKeys::~BrowserKeys() {
  if (pending_print_) g_source_remove(pending_print_);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  g_signal_handlers_disconnect_by_data(window_, this);
}

gboolean BrowserKeys::on_key_press(GtkWidget*, GdkEventKey* event, BrowserKeys* self) {
  const auto key = browser_key(event->keyval, static_cast<GdkModifierType>(event->state));
  if (!key) return FALSE;
  if (*key == BrowserKey::CloseFind && !self->find_bar_.is_open()) return FALSE;
  // From the page, back and forward come through the history script; here they come only from
  // the window's own widgets (the find bar).
  const bool history = *key == BrowserKey::Back || *key == BrowserKey::Forward;
  if (history && gtk_window_get_focus(self->window_) == GTK_WIDGET(self->view_)) return FALSE;
  self->run(*key);
  return TRUE;
}

void BrowserKeys::run(BrowserKey key) {
  switch (key) {
    case BrowserKey::Reload:
      webkit_web_view_reload(view_);
      break;
    case BrowserKey::Back:
      if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
      break;
    case BrowserKey::Forward:
      if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
      break;
    case BrowserKey::Print:
      // The print dialog runs a loop of its own until it closes: not inside the key's handler.
      if (!pending_print_) pending_print_ = g_idle_add(print, this);
      break;
    case BrowserKey::Find:
      find_bar_.open();
      break;
    case BrowserKey::FindNext:
      find_bar_.next();
      break;
    case BrowserKey::FindPrevious:
      find_bar_.previous();
      break;
    case BrowserKey::CloseFind:
      find_bar_.close();
      break;
  }
}

// The history script runs in the pop-ups of the window too, which share its content: the key
// goes back or forward in the window it was pressed in, which is the active one.
WebKitWebView* BrowserKeys::history_target() const {
  if (gtk_window_is_active(window_)) return view_;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  WebKitWebView* target = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item && !target; item = item->next) {
    auto* toplevel = GTK_WINDOW(item->data);
    if (toplevel == window_ || !gtk_window_is_active(toplevel)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(toplevel));
    if (WEBKIT_IS_WEB_VIEW(child) &&
        webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(child)) == content)
      target = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(toplevels);
  return target;
}

void BrowserKeys::on_history_key(WebKitUserContentManager*, gpointer, BrowserKeys* self) {
  // The detail names the key; the message itself carries nothing.
  const auto* hint =
      g_signal_get_invocation_hint(webkit_web_view_get_user_content_manager(self->view_));
  const char* name = hint ? g_quark_to_string(hint->detail) : nullptr;
  WebKitWebView* view = self->history_target();
  if (!view) return;
  if (g_strcmp0(name, kBackMessage) == 0 && webkit_web_view_can_go_back(view))
    webkit_web_view_go_back(view);
  if (g_strcmp0(name, kForwardMessage) == 0 && webkit_web_view_can_go_forward(view))
    webkit_web_view_go_forward(view);
}

// The engine's print dialog for the page that the web view shows, as the page's own print() has.
gboolean BrowserKeys::print(gpointer data) {
  auto* self = static_cast<BrowserKeys*>(data);
  self->pending_print_ = 0;
  WebKitPrintOperation* operation = webkit_print_operation_new(self->view_);
  webkit_print_operation_run_dialog(operation, self->window_);
  g_object_unref(operation);
  return G_SOURCE_REMOVE;
}

}  // namespace oriel::gtk
