#pragma once
// A small bar at the bottom of a window that tells the person what the window did for them
// outside the page (a download that finished, with where its file is, or that failed). It never
// takes the keyboard focus from the page. A notice stays until closed or replaced by the next
// one; a finished download's goes by itself a while after it showed, and offers to open its file
// or show it in its folder, through the desktop (for that file alone, never for an address the
// page names).
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace oriel::gtk {

enum class NoticeKind { Progress, Done, Failed };

struct Notice {
  NoticeKind kind;
  std::string text;
  std::filesystem::path file;  // a Done notice's file, which its actions act on; empty: none
};

// What the bar's actions do with a notice's file.
struct NoticeActions {
  std::function<void(const std::filesystem::path&)> open;            // with its default program
  std::function<void(const std::filesystem::path&)> show_in_folder;  // in the file manager
};

class NoticeBar {
 public:
  static constexpr std::chrono::milliseconds kDoneLifetime{15000};

  explicit NoticeBar(NoticeActions actions,
                     std::chrono::milliseconds done_lifetime = kDoneLifetime);
  ~NoticeBar();
  NoticeBar(const NoticeBar&) = delete;
  NoticeBar& operator=(const NoticeBar&) = delete;

  // The bar, for the window's overlay; hidden until a notice shows.
  [[nodiscard]] GtkWidget* widget() const { return bar_; }

  void show(const Notice& notice);
  void close();

  // The bar's buttons, for the tests: "Open", "Show in folder" and the close button.
  [[nodiscard]] GtkWidget* open_button() const { return open_; }
  [[nodiscard]] GtkWidget* folder_button() const { return folder_; }
  [[nodiscard]] GtkWidget* close_button() const { return close_; }

 private:
  enum Response : int { OpenFile = 1, ShowInFolder = 2 };
  static void on_response(GtkInfoBar*, int response, NoticeBar* self);
  void stop_timer();

  NoticeActions actions_;
  std::chrono::milliseconds done_lifetime_;
  GtkWidget* bar_;  // a reference of our own
  GtkWidget* label_;
  GtkWidget* open_;
  GtkWidget* folder_;
  GtkWidget* close_;
  std::filesystem::path file_;  // the shown notice's
  guint timer_ = 0;
};

}  // namespace oriel::gtk
