#pragma once
// What the pages of one window and of the pop-ups they open may do only because the person did
// something: ask to hand an address to the system opener, open the print dialog, download without
// being asked about it. A gesture is a press of a key (not a modifier, not Esc), of a mouse button
// or a touch on one of the group's web views, as the toolkit sees it, so no page can make one up.
// Each gesture serves each of those uses once, and only for kGestureLifetime after the person's
// last press or release: one click cannot raise twenty questions, and a click long ago none.
//
// A question names who asks: the origin of the frame that the gesture went to (a script in a
// world of its own, which pages can neither see nor call, reports it from every frame), else the
// page's, else, for a pop-up with no address yet, its opener's. One question is open at a time
// for the whole group, over the window, and it ends when the view that asked shows another
// document.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::gtk {

class Consent : public std::enable_shared_from_this<Consent> {
 public:
  enum class Use { Question, Print, Download };
  static constexpr gint64 kGestureLifetimeUs = 5 * G_USEC_PER_SEC;

  // For the window's own web view. Call watch(root) once the object is owned by a shared_ptr.
  Consent();
  ~Consent();
  Consent(const Consent&) = delete;
  Consent& operator=(const Consent&) = delete;

  // Adds a web view to the group: the window's own (first) or a pop-up, opened from `opener`.
  void watch(WebKitWebView* view, WebKitWebView* opener = nullptr);
  // The group a web view belongs to, if any.
  static std::shared_ptr<Consent> of(WebKitWebView* view);

  // Whether a gesture that this use has not had yet is fresh; if so it is this use's now.
  bool take_gesture(Use use);
  // The origin of the page a view shows, or for a pop-up that has none yet its opener's.
  [[nodiscard]] std::optional<std::string> page_origin(WebKitWebView* view) const;
  // Who asks, for a question raised by a view on the latest gesture.
  [[nodiscard]] std::string asker(WebKitWebView* view) const;
  // The window over which the group's questions are asked, if it still exists.
  [[nodiscard]] GtkWindow* window() const;

  // Asks whether to hand the address to the system's handler for its scheme, on a gesture that
  // no question has had yet and while no other question is open; nothing happens otherwise.
  void ask_to_open(WebKitWebView* view, std::string address, std::string_view scheme);
  // The view shows another document: the question it asked, if any, ends unanswered.
  void view_committed(WebKitWebView* view);

 private:
  static gboolean on_input(GtkWidget*, GdkEvent* event, Consent* self);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, Consent* self);
  static void on_gesture_origin(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                Consent* self);
  static void on_response(GtkDialog*, gint response, Consent* self);
  void listen_to(WebKitUserContentManager* content);
  void close_question();

  WebKitWebView* root_ = nullptr;                    // weak
  std::vector<WebKitUserContentManager*> contents_;  // references of our own
  guint64 serial_ = 0;                               // the latest gesture
  gint64 last_input_us_ = 0;                         // the latest press or release, monotonic
  std::array<guint64, 3> taken_{};                   // the gesture each use had last
  std::string gesture_origin_;  // the origin of the frame the latest gesture went to, if told

  GtkWidget* question_ = nullptr;
  WebKitWebView* asked_by_ = nullptr;  // weak
  std::string asked_for_;
};

}  // namespace oriel::gtk
