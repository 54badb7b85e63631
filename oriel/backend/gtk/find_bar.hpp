#pragma once
// A small find bar over the top end of a window's web view, on the engine's find controller: it
// finds as the person types, Enter and F3 go to the next match, Shift with either to the previous
// one, and Esc closes it and gives the keyboard back to the page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace oriel::gtk {

class FindBar {
 public:
  explicit FindBar(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Hidden until opened; the window places it over the web view.
  [[nodiscard]] GtkWidget* widget() const { return bar_; }
  [[nodiscard]] bool is_open() const;

  // Shows the bar with the keyboard in its entry, the last search selected.
  void open();
  // The next or the previous match; opens the bar when there is nothing to search for yet.
  void next();
  void previous();
  void close();

 private:
  void search();
  void show_count(const char* text);
  static void on_changed(GtkSearchEntry*, FindBar* self);
  static void on_activate(GtkEntry*, FindBar* self);
  static void on_stop(GtkSearchEntry*, FindBar* self);
  static void on_found(WebKitFindController*, guint count, FindBar* self);
  static void on_not_found(WebKitFindController*, FindBar* self);

  WebKitWebView* view_;
  WebKitFindController* finder_;
  GtkWidget* bar_ = nullptr;    // a reference of our own, released in the destructor
  GtkWidget* entry_ = nullptr;  // a reference of our own, released in the destructor
  GtkWidget* count_ = nullptr;
};

}  // namespace oriel::gtk
