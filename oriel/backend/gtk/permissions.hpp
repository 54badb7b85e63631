#pragma once
// What a page may use of the machine, asked of the person: camera, microphone, geolocation and
// reading the clipboard. A dialog names the requesting origin (the top-level document's, as the
// person sees it in the window: the engine does not tell which frame asked, and a frame of
// another origin may ask only where the top-level page delegated the permission to it) and offers
// Allow and Block; the answer holds for that origin until the process ends and is kept in memory
// only. Closing the dialog blocks this one request and
// keeps nothing. Every other request (notifications among them) keeps the engine's default.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oriel::gtk {

// ManyDownloads: more than one download without the person's gesture (downloads.hpp).
enum class Permission { Camera, Microphone, Geolocation, ClipboardRead, ManyDownloads };

// The answers given so far in this process: origin and permission to allowed or blocked.
class PermissionDecisions {
 public:
  // The answer for every one of the permissions when one is kept for each and they agree; a
  // single kept Block answers for all of them.
  [[nodiscard]] std::optional<bool> find(const std::string& origin,
                                         const std::vector<Permission>& wanted) const;
  void keep(const std::string& origin, const std::vector<Permission>& wanted, bool allowed);

 private:
  std::map<std::pair<std::string, Permission>, bool> answers_;
};

// The question's text: "ORIGIN wants to use your camera and microphone".
std::string permission_question(const std::string& origin, const std::vector<Permission>& wanted);

// One web view's requests, asked in dialogs over its window.
class PermissionPrompts {
 public:
  // The window, the web view and the decisions outlive this object.
  PermissionPrompts(GtkWindow* window, WebKitWebView* view, PermissionDecisions& decisions);
  ~PermissionPrompts();
  PermissionPrompts(const PermissionPrompts&) = delete;
  PermissionPrompts& operator=(const PermissionPrompts&) = delete;

 private:
  struct Prompt;
  static gboolean on_request(WebKitWebView*, WebKitPermissionRequest* request,
                             PermissionPrompts* self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, PermissionPrompts* self);
  static void on_response(GtkDialog* dialog, gint response, Prompt* prompt);
  // The dialog goes with its window, which may end before this object does.
  static void on_dialog_destroy(GtkWidget* dialog, Prompt* prompt);
  void ask(WebKitPermissionRequest* request, std::string origin, std::vector<Permission> wanted);
  // Ends a prompt: answers its request, keeps the answer when asked to, closes the dialog.
  void settle(Prompt* prompt, bool allowed, bool keep);

  GtkWindow* window_;
  WebKitWebView* view_;
  PermissionDecisions& decisions_;
  std::vector<Prompt*> open_;
};

}  // namespace oriel::gtk
