#include "link_policy.hpp"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "consent.hpp"

namespace oriel::gtk {
namespace {

// Schemes the engine shows itself. javascript: runs in its page and never leaves it.
constexpr std::array<std::string_view, 6> kShownSchemes = {"http", "https", "about",
                                                           "data", "blob",  "javascript"};
// How much of an address is read for its scheme: a longer scheme is none that the engine shows.
constexpr std::size_t kMaxSchemeLength = 64;
bool same_ascii_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The scheme of an address, read from its first kMaxSchemeLength characters only: a longer one
// comes back as its first kMaxSchemeLength characters. None when the address does not begin with
// one (a relative address).
std::optional<std::string_view> scheme_of(std::string_view address) {
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i == kMaxSchemeLength) return address.substr(0, i);
    const char c = address[i];
    if (c == ':') return i == 0 ? std::nullopt : std::optional(address.substr(0, i));
    const bool letter = g_ascii_isalpha(c);
    if (!letter && (i == 0 || !(g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.')))
      return std::nullopt;
  }
  return std::nullopt;
}

// A scheme whose address a page may load in a frame of its own but never as a new top-level
// page: the engine refuses a plain click on it, and a click that asks for a new window is refused
// alike.
bool never_top_level(std::string_view scheme) {
  return same_ascii_letters(scheme, "data") || same_ascii_letters(scheme, "javascript");
}

// One web view's policy; the view owns it.
struct LinkPolicy {
  LinkPolicy(WebKitWebView* view, std::string internal_scheme, MakePopup make_popup,
             std::shared_ptr<Consent> consent, bool popup)
      : view(view),
        internal_scheme(std::move(internal_scheme)),
        make_popup(std::move(make_popup)),
        consent(std::move(consent)),
        popup(popup) {}

  WebKitWebView* view;
  std::string internal_scheme;
  MakePopup make_popup;
  std::shared_ptr<Consent> consent;
  bool popup;
  bool committed = false;  // whether the view has shown a document of its own yet
  guint closing = 0;       // the pending close of a pop-up that will never show anything

  ~LinkPolicy() {
    if (closing) g_source_remove(closing);
  }

  // A pop-up whose only navigation goes where the engine cannot follow shows nothing, ever: its
  // window closes (from the main loop, not inside the engine's signal).
  void close_if_empty_popup() {
    if (!popup || committed || closing) return;
    closing = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<LinkPolicy*>(data);
          self->closing = 0;
          GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(self->view));
          if (GTK_IS_WINDOW(toplevel)) gtk_widget_destroy(toplevel);
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // A question belongs to the document that asked it: another document closes it unanswered.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, LinkPolicy* self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    self->committed = true;
    self->consent->view_committed(view);
  }

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, LinkPolicy* self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return FALSE;
    // The address may be megabytes long (a page can make its own so): it is read no further than
    // its scheme unless it is handed on.
    const std::string_view address(uri);
    switch (link_target(address, self->internal_scheme)) {
      case LinkTarget::Shown:
        break;
      case LinkTarget::Refused:
        webkit_policy_decision_ignore(decision);
        self->close_if_empty_popup();
        return TRUE;
      case LinkTarget::External:
        webkit_policy_decision_ignore(decision);
        if (webkit_navigation_action_is_user_gesture(action))
          self->consent->ask_to_open(view, std::string(address), *scheme_of(address));
        self->close_if_empty_popup();
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        webkit_navigation_action_get_navigation_type(action) ==
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        opens_new_window(action)) {
      webkit_policy_decision_ignore(decision);
      const auto scheme = scheme_of(address);
      if (scheme && never_top_level(*scheme)) return TRUE;
      if (WebKitWebView* popup = self->make_popup(view, true))
        webkit_web_view_load_request(popup, request);
      return TRUE;
    }
    return FALSE;
  }

  // A middle click, or a click with Ctrl held.
  static bool opens_new_window(WebKitNavigationAction* action) {
    const guint button = webkit_navigation_action_get_mouse_button(action);
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    return button == GDK_BUTTON_MIDDLE ||
           (button == GDK_BUTTON_PRIMARY && (modifiers & GDK_CONTROL_MASK) != 0);
  }
};

}  // namespace

LinkTarget link_target(std::string_view address, std::string_view internal_scheme) {
  const auto scheme = scheme_of(address);
  // Not an absolute address: the engine resolves or refuses it itself.
  if (!scheme) return LinkTarget::Shown;
  if (same_ascii_letters(*scheme, internal_scheme)) return LinkTarget::Shown;
  for (const auto shown : kShownSchemes) {
    if (same_ascii_letters(*scheme, shown)) return LinkTarget::Shown;
  }
  // A remote page never has the system open a local file, whoever agrees.
  if (same_ascii_letters(*scheme, "file")) return LinkTarget::Refused;
  return LinkTarget::External;
}

std::string external_link_question(std::string_view scheme, std::string_view origin) {
  gchar* lower = g_ascii_strdown(scheme.data(), static_cast<gssize>(scheme.size()));
  std::string text = std::string(origin) + " wants to open a " + lower + " link";
  g_free(lower);
  return text;
}

void apply_link_policy(WebKitWebView* view, const std::string& internal_scheme,
                       MakePopup make_popup, std::shared_ptr<Consent> consent, bool popup) {
  auto* policy =
      new LinkPolicy(view, internal_scheme, std::move(make_popup), std::move(consent), popup);
  g_object_set_data_full(G_OBJECT(view), "oriel-link-policy", policy,
                         [](gpointer data) { delete static_cast<LinkPolicy*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(LinkPolicy::on_decide_policy), policy);
  g_signal_connect(view, "load-changed", G_CALLBACK(LinkPolicy::on_load_changed), policy);
}

}  // namespace oriel::gtk
