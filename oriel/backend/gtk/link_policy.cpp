#include "link_policy.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "opener.hpp"

namespace oriel::gtk {
namespace {

// Schemes the engine shows itself. javascript: runs in its page and never leaves it.
constexpr std::array<std::string_view, 6> kShownSchemes = {"http", "https", "about",
                                                           "data", "blob",  "javascript"};
// How much of an address is read for its scheme: a longer scheme is none that the engine shows.
constexpr std::size_t kMaxSchemeLength = 64;
// How much of the address the question shows.
constexpr std::size_t kShownAddressLength = 300;

enum Response { kOpen = 1, kCancel = 2 };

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

// The origin of the page the person sees in the view's window, as they would recognise it.
std::string shown_origin(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  if (uri && *uri) {
    if (WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri)) {
      gchar* text = webkit_security_origin_to_string(origin);
      webkit_security_origin_unref(origin);
      std::string out = text ? text : "";
      g_free(text);
      if (!out.empty() && out != "null") return out;
    }
  }
  return "This page";
}

// One web view's policy; the view owns it.
struct LinkPolicy {
  LinkPolicy(WebKitWebView* view, std::string internal_scheme, MakePopup make_popup)
      : view(view),
        internal_scheme(std::move(internal_scheme)),
        make_popup(std::move(make_popup)) {}

  WebKitWebView* view;
  std::string internal_scheme;
  MakePopup make_popup;
  GtkWidget* dialog = nullptr;  // the open question, if any
  std::string asked_for;        // its address

  ~LinkPolicy() { close_question(); }

  void ask(std::string address, std::string_view scheme) {
    if (dialog) return;  // one question at a time; a page cannot stack them up
    asked_for = std::move(address);
    const std::string question = external_link_question(scheme, shown_origin(view));
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), question.c_str());
    std::string shown = asked_for.size() > kShownAddressLength
                            ? asked_for.substr(0, kShownAddressLength) + "…"
                            : asked_for;
    gchar* valid = g_utf8_make_valid(shown.c_str(), static_cast<gssize>(shown.size()));
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        "Open it with the application that your system uses for it?\n\n%s", valid);
    g_free(valid);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", kCancel);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Open", kOpen);
    // Enter cancels: only a deliberate choice opens.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kCancel);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), this);
    // The window may take the dialog with it when it goes.
    g_signal_connect_swapped(dialog, "destroy", G_CALLBACK(+[](LinkPolicy* self) {
                               self->dialog = nullptr;
                               self->asked_for.clear();
                             }),
                             this);
    gtk_widget_show(dialog);
  }

  void close_question() {
    if (!dialog) return;
    g_signal_handlers_disconnect_by_data(dialog, this);
    gtk_widget_destroy(dialog);
    dialog = nullptr;
    asked_for.clear();
  }

  static void on_response(GtkDialog*, gint response, LinkPolicy* self) {
    const std::string address = std::move(self->asked_for);
    self->close_question();
    if (response != kOpen) return;
    if (auto opened = open_address(address, std::nullopt); !opened) {
      std::fprintf(stderr, "oriel: the system opener could not open the link: %s\n",
                   opened.error().message.c_str());
    }
  }

  // A question belongs to the document that asked it: another document closes it unanswered.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, LinkPolicy* self) {
    if (event == WEBKIT_LOAD_COMMITTED) self->close_question();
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
        return TRUE;
      case LinkTarget::External:
        webkit_policy_decision_ignore(decision);
        if (webkit_navigation_action_is_user_gesture(action))
          self->ask(std::string(address), *scheme_of(address));
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        webkit_navigation_action_get_navigation_type(action) ==
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        opens_new_window(action)) {
      webkit_policy_decision_ignore(decision);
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
                       MakePopup make_popup) {
  auto* policy = new LinkPolicy(view, internal_scheme, std::move(make_popup));
  g_object_set_data_full(G_OBJECT(view), "oriel-link-policy", policy,
                         [](gpointer data) { delete static_cast<LinkPolicy*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(LinkPolicy::on_decide_policy), policy);
  g_signal_connect(view, "load-changed", G_CALLBACK(LinkPolicy::on_load_changed), policy);
}

}  // namespace oriel::gtk
