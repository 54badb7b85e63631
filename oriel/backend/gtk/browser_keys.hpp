#pragma once
// The keys that a person expects of any browser, for a window whose web view did not take them:
// reload (Ctrl+R, F5), back and forward (Alt+Left, Alt+Right), print (Ctrl+P, the engine's print
// dialog) and find (Ctrl+F and F3 open the find bar, F3 goes on, Shift+F3 back, Esc closes it).
// A key that the page handled (its keydown was default-prevented) or that a widget of the window
// used does none of these. Back and forward act in the window the key was pressed in, the
// window's pop-ups included. Zoom and the developer tools have no keys.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

namespace oriel::gtk {

class FindBar;

enum class BrowserKey { Reload, Back, Forward, Print, Find, FindNext, FindPrevious, CloseFind };

// The browser key that a key press names, if any: keyval and modifier state as GDK reports them.
std::optional<BrowserKey> browser_key(guint keyval, GdkModifierType state);

class BrowserKeys {
 public:
  // The window, its web view and its find bar outlive this object.
  BrowserKeys(GtkWindow* window, WebKitWebView* view, FindBar& find_bar);
  ~BrowserKeys();
  BrowserKeys(const BrowserKeys&) = delete;
  BrowserKeys& operator=(const BrowserKeys&) = delete;

 private:
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, BrowserKeys* self);
  static gboolean print(gpointer data);
  static void on_history_key(WebKitUserContentManager*, gpointer result, BrowserKeys* self);
  // The web view whose window a history key was pressed in: the window's own or one of its
  // pop-ups; none when another window has the keyboard.
  [[nodiscard]] WebKitWebView* history_target() const;
  void run(BrowserKey key);

  GtkWindow* window_;
  WebKitWebView* view_;
  FindBar& find_bar_;
  guint pending_print_ = 0;
};

}  // namespace oriel::gtk
