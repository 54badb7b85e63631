#include "consent.hpp"

#include <algorithm>
#include <cstdio>

#include "link_policy.hpp"
#include "opener.hpp"
#include "question.hpp"

namespace oriel::gtk {
namespace {

constexpr char kMemberKey[] = "oriel-consent";
constexpr char kGestureWorld[] = "oriel-consent";
constexpr char kGestureMessage[] = "orielGesture";
// Reports, from every frame, the origin of the frame that a person's own press went to, before
// any of the page's listeners sees it. Pages can neither see this world nor post to its handler.
constexpr char kGestureScript[] = R"js(
(() => {
  const handler = window.webkit.messageHandlers.orielGesture;
  const report = (event) => { if (event.isTrusted) handler.postMessage(String(self.origin)); };
  for (const type of ['pointerdown', 'mousedown', 'keydown', 'touchstart'])
    addEventListener(type, report, true);
})();
)js";

// A view's place in its group: the group, and the view that opened it (weak).
struct Member {
  std::shared_ptr<Consent> group;
  WebKitWebView* opener = nullptr;
  ~Member() {
    if (opener)
      g_object_remove_weak_pointer(G_OBJECT(opener), reinterpret_cast<gpointer*>(&opener));
  }
};

Member* member_of(WebKitWebView* view) {
  return view ? static_cast<Member*>(g_object_get_data(G_OBJECT(view), kMemberKey)) : nullptr;
}

// The origin of an address with a host, as a person would recognise it; none for one without
// (about:blank, data:, a file).
std::optional<std::string> origin_of(const gchar* uri) {
  if (!uri || !*uri) return std::nullopt;
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (!origin) return std::nullopt;
  std::optional<std::string> out;
  const gchar* host = webkit_security_origin_get_host(origin);
  if (host && *host) {
    gchar* text = webkit_security_origin_to_string(origin);
    if (text && std::string_view(text) != "null") out = text;
    g_free(text);
  }
  webkit_security_origin_unref(origin);
  return out;
}

template <typename T>
void forget_weak(T*& pointer) {
  if (pointer)
    g_object_remove_weak_pointer(G_OBJECT(pointer), reinterpret_cast<gpointer*>(&pointer));
  pointer = nullptr;
}

template <typename T>
void hold_weak(T*& pointer, T* value) {
  forget_weak(pointer);
  pointer = value;
  if (pointer) g_object_add_weak_pointer(G_OBJECT(pointer), reinterpret_cast<gpointer*>(&pointer));
}

}  // namespace

Consent::Consent() = default;

Consent::~Consent() {
  close_question();
  for (auto* content : contents_) {
    g_signal_handlers_disconnect_by_data(content, this);
    g_object_unref(content);
  }
  forget_weak(asked_by_);
  forget_weak(root_);
}

void Consent::watch(WebKitWebView* view, WebKitWebView* opener) {
  auto* member = new Member{shared_from_this()};
  if (opener) {
    member->opener = opener;
    g_object_add_weak_pointer(G_OBJECT(opener), reinterpret_cast<gpointer*>(&member->opener));
  }
  g_object_set_data_full(G_OBJECT(view), kMemberKey, member,
                         [](gpointer data) { delete static_cast<Member*>(data); });
  if (!root_) hold_weak(root_, view);
  // The view's own data holds this object: the handlers end with the view, before it does.
  g_signal_connect(view, "event", G_CALLBACK(on_input), this);
  g_signal_connect(view, "print", G_CALLBACK(on_print), this);
  listen_to(webkit_web_view_get_user_content_manager(view));
}

void Consent::listen_to(WebKitUserContentManager* content) {
  if (!content || std::find(contents_.begin(), contents_.end(), content) != contents_.end()) return;
  contents_.push_back(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)));
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kGestureScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kGestureWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, (std::string("script-message-received::") + kGestureMessage).c_str(),
                   G_CALLBACK(on_gesture_origin), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kGestureMessage,
                                                                       kGestureWorld);
}

std::shared_ptr<Consent> Consent::of(WebKitWebView* view) {
  Member* member = member_of(view);
  return member ? member->group : nullptr;
}

gboolean Consent::on_input(GtkWidget*, GdkEvent* event, Consent* self) {
  bool press = false;
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
      press = true;
      break;
    case GDK_KEY_PRESS:
      press = !event->key.is_modifier && event->key.keyval != GDK_KEY_Escape;
      if (!press) return FALSE;
      break;
    case GDK_BUTTON_RELEASE:
    case GDK_TOUCH_END:
    case GDK_KEY_RELEASE:
      break;
    default:
      return FALSE;
  }
  self->last_input_us_ = g_get_monotonic_time();
  if (press) {
    ++self->serial_;
    // The frame it goes to tells its origin shortly; until then it is not known.
    self->gesture_origin_.clear();
  }
  return FALSE;
}

void Consent::on_gesture_origin(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                Consent* self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  self->gesture_origin_ = text ? text : "";
  g_free(text);
}

// Printing that a page's script starts opens the print dialog once per gesture: a page that prints
// again each time the dialog is cancelled, or prints with no one there, gets nothing.
gboolean Consent::on_print(WebKitWebView*, WebKitPrintOperation*, Consent* self) {
  return self->take_gesture(Use::Print) ? FALSE : TRUE;
}

bool Consent::take_gesture(Use use) {
  guint64& taken = taken_[static_cast<std::size_t>(use)];
  if (serial_ == 0 || taken == serial_) return false;
  if (g_get_monotonic_time() - last_input_us_ > kGestureLifetimeUs) return false;
  taken = serial_;
  return true;
}

std::optional<std::string> Consent::page_origin(WebKitWebView* view) const {
  // An opener's chain is short, but a cycle cannot be ruled out by the types: it is bounded.
  for (int depth = 0; view && depth < 64; ++depth) {
    if (auto origin = origin_of(webkit_web_view_get_uri(view))) return origin;
    Member* member = member_of(view);
    view = member ? member->opener : nullptr;
  }
  return std::nullopt;
}

std::string Consent::asker(WebKitWebView* view) const {
  const auto page = page_origin(view);
  if (!gesture_origin_.empty() && gesture_origin_ != "null") return gesture_origin_;
  // A frame without an origin of its own (a sandboxed one) is not the page around it.
  if (gesture_origin_ == "null") return "A frame in " + page.value_or("this page");
  return page.value_or("This page");
}

GtkWindow* Consent::window() const {
  if (!root_) return nullptr;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(root_));
  return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

void Consent::ask_to_open(WebKitWebView* view, std::string address, std::string_view scheme) {
  if (question_) return;  // one question at a time; a page cannot stack them up
  if (!take_gesture(Use::Question)) return;
  hold_weak(asked_by_, view);
  asked_for_ = std::move(address);
  const Question question{external_link_question(scheme, shown_origin(asker(view))),
                          "Open it with the application that your system uses for it?", asked_for_,
                          "_Cancel", "_Open"};
  question_ = ask_question(window(), question);
  g_signal_connect(question_, "response", G_CALLBACK(on_response), this);
  // The window may take the dialog with it when it goes.
  g_signal_connect_swapped(question_, "destroy", G_CALLBACK(+[](Consent* self) {
                             self->question_ = nullptr;
                             self->asked_for_.clear();
                             forget_weak(self->asked_by_);
                           }),
                           this);
}

void Consent::on_response(GtkDialog*, gint response, Consent* self) {
  const std::string address = std::move(self->asked_for_);
  self->close_question();
  if (response != kQuestionAccept) return;
  if (auto opened = open_address(address, std::nullopt); !opened) {
    std::fprintf(stderr, "oriel: the system opener could not open the link: %s\n",
                 opened.error().message.c_str());
  }
}

void Consent::view_committed(WebKitWebView* view) {
  if (question_ && view == asked_by_) close_question();
}

void Consent::close_question() {
  if (!question_) return;
  GtkWidget* dialog = question_;
  g_signal_handlers_disconnect_by_data(dialog, this);
  question_ = nullptr;
  asked_for_.clear();
  forget_weak(asked_by_);
  gtk_widget_destroy(dialog);
}

}  // namespace oriel::gtk
