#include "permissions.hpp"

#include <algorithm>

#include "question.hpp"

namespace oriel::gtk {
namespace {

const char* noun(Permission permission) {
  switch (permission) {
    case Permission::Camera:
      return "camera";
    case Permission::Microphone:
      return "microphone";
    case Permission::Geolocation:
      return "location";
    case Permission::ClipboardRead:
      return "clipboard";
    case Permission::ManyDownloads:
      return "downloads";
  }
  return "";
}

// What the request asks for; nothing for a request left to the engine's default.
std::vector<Permission> wanted_by(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {Permission::Geolocation};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {Permission::ClipboardRead};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Sharing the screen is the engine's to decide, as before.
    if (webkit_user_media_permission_is_for_display_device(media)) return {};
    std::vector<Permission> wanted;
    if (webkit_user_media_permission_is_for_video_device(media))
      wanted.push_back(Permission::Camera);
    if (webkit_user_media_permission_is_for_audio_device(media))
      wanted.push_back(Permission::Microphone);
    return wanted;
  }
  return {};
}

// The origin of the document that the web view shows; none for one without an origin that a
// person could recognise (about:blank, data:, a file).
std::optional<std::string> shown_origin(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  if (!uri) return std::nullopt;
  const bool web = g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://");
  if (!web) return std::nullopt;
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (!origin) return std::nullopt;
  gchar* text = webkit_security_origin_to_string(origin);
  webkit_security_origin_unref(origin);
  if (!text) return std::nullopt;
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

std::optional<bool> PermissionDecisions::find(const std::string& origin,
                                              const std::vector<Permission>& wanted) const {
  bool all_allowed = !wanted.empty();
  for (const Permission permission : wanted) {
    const auto kept = answers_.find({origin, permission});
    if (kept == answers_.end()) {
      all_allowed = false;
      continue;
    }
    if (!kept->second) return false;
  }
  if (all_allowed) return true;
  return std::nullopt;
}

void PermissionDecisions::keep(const std::string& origin, const std::vector<Permission>& wanted,
                               bool allowed) {
  for (const Permission permission : wanted) answers_[{origin, permission}] = allowed;
}

std::string permission_question(const std::string& origin, const std::vector<Permission>& wanted) {
  std::string text = origin + " wants to use your ";
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (i > 0) text += i + 1 == wanted.size() ? " and " : ", ";
    text += noun(wanted[i]);
  }
  return text;
}

struct PermissionPrompts::Prompt {
  PermissionPrompts* owner;
  WebKitPermissionRequest* request;  // a reference of our own
  std::string origin;
  std::vector<Permission> wanted;
  GtkWidget* dialog;  // a reference of our own: the dialog may be destroyed before it is settled
};

PermissionPrompts::PermissionPrompts(GtkWindow* window, WebKitWebView* view,
                                     PermissionDecisions& decisions)
    : window_(window), view_(view), decisions_(decisions) {
  // Without it the engine offers pages no camera or microphone at all.
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view_), TRUE);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_request), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

PermissionPrompts::~PermissionPrompts() {
  g_signal_handlers_disconnect_by_data(view_, this);
  while (!open_.empty()) settle(open_.back(), false, false);
}

gboolean PermissionPrompts::on_request(WebKitWebView*, WebKitPermissionRequest* request,
                                       PermissionPrompts* self) {
  std::vector<Permission> wanted = wanted_by(request);
  if (wanted.empty()) return FALSE;  // the engine's default
  const auto origin = shown_origin(self->view_);
  if (!origin) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  if (const auto kept = self->decisions_.find(*origin, wanted)) {
    if (*kept) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }
  self->ask(request, *origin, std::move(wanted));
  return TRUE;
}

// A question belongs to the document that asked it: once another document is committed, its
// open dialogs are closed and their requests refused, and nothing is kept.
void PermissionPrompts::on_load_changed(WebKitWebView*, WebKitLoadEvent event,
                                        PermissionPrompts* self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  while (!self->open_.empty()) self->settle(self->open_.back(), false, false);
}

void PermissionPrompts::ask(WebKitPermissionRequest* request, std::string origin,
                            std::vector<Permission> wanted) {
  const Question question{permission_question(shown_origin(origin), wanted),
                          "The answer holds for this site until the program ends.", std::nullopt,
                          "_Block", "_Allow"};
  GtkWidget* dialog = ask_question(window_, question);

  auto* prompt = new Prompt{this, WEBKIT_PERMISSION_REQUEST(g_object_ref(request)),
                            std::move(origin), std::move(wanted), GTK_WIDGET(g_object_ref(dialog))};
  open_.push_back(prompt);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), prompt);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroy), prompt);
}

void PermissionPrompts::on_response(GtkDialog*, gint response, Prompt* prompt) {
  // Closing the dialog without a choice refuses this request and keeps nothing.
  const bool chosen = response == kQuestionAccept || response == kQuestionRefuse;
  prompt->owner->settle(prompt, response == kQuestionAccept, chosen);
}

// A dialog destroyed before its answer (its window closed, and the dialog with it) refuses the
// request and keeps nothing, as closing it does.
void PermissionPrompts::on_dialog_destroy(GtkWidget*, Prompt* prompt) {
  prompt->owner->settle(prompt, false, false);
}

void PermissionPrompts::settle(Prompt* prompt, bool allowed, bool keep) {
  open_.erase(std::remove(open_.begin(), open_.end(), prompt), open_.end());
  if (keep) decisions_.keep(prompt->origin, prompt->wanted, allowed);
  if (allowed) {
    webkit_permission_request_allow(prompt->request);
  } else {
    webkit_permission_request_deny(prompt->request);
  }
  g_object_unref(prompt->request);
  g_signal_handlers_disconnect_by_data(prompt->dialog, prompt);
  // Destroying a dialog that is being destroyed or already was does nothing more.
  gtk_widget_destroy(prompt->dialog);
  g_object_unref(prompt->dialog);
  delete prompt;
}

}  // namespace oriel::gtk
