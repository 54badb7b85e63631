#pragma once
// A small bar at the bottom of a window that tells the person what the window did for them
// outside the page (a download that finished, with where its file is, or that failed). It stays
// until closed or replaced by the next notice; it never takes the keyboard focus from the page.
#include <gtk/gtk.h>

#include <string>

namespace oriel::gtk {

enum class NoticeKind { Progress, Done, Failed };

class NoticeBar {
 public:
  NoticeBar();
  ~NoticeBar();
  NoticeBar(const NoticeBar&) = delete;
  NoticeBar& operator=(const NoticeBar&) = delete;

  // The bar, for the window's overlay; hidden until a notice shows.
  [[nodiscard]] GtkWidget* widget() const { return bar_; }

  void show(NoticeKind kind, const std::string& text);
  void close();

 private:
  GtkWidget* bar_;  // a reference of our own
  GtkWidget* label_;
};

}  // namespace oriel::gtk
