/*
 * Shows one notice at a time in a GTK info bar, with buttons that act on the notice's file. show()
 * replaces whatever was there and starts a timer for a finished notice only; a button's response,
 * the timer and outside callers all end in close(), which drops the file and the timer together.
 */
#include "notice_bar.hpp"

namespace oriel::gtk {
namespace {

// A button in the bar's action area that never takes the keyboard focus from the page.
GtkWidget* add_button(GtkInfoBar* bar, const char* label, int response) {
  GtkWidget* button = gtk_info_bar_add_button(bar, label, response);
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

}  // namespace

NoticeBar::NoticeBar(NoticeActions actions, std::chrono::milliseconds done_lifetime)
    : actions_(std::move(actions)), done_lifetime_(done_lifetime) {
  bar_ = gtk_info_bar_new();
  // Takes over the floating reference, so the bar's widget stays valid until the destructor even
  // if its container is destroyed first.
  g_object_ref_sink(bar_);
  gtk_widget_set_name(bar_, "notice-bar");
  gtk_widget_set_halign(bar_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(bar_, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(bar_, 12);

  label_ = gtk_label_new(nullptr);
  // A long path shows its beginning and its file name; the person can select and copy it.
  gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(label_), 90);
  gtk_label_set_selectable(GTK_LABEL(label_), TRUE);
  // Making a label selectable also makes it focusable, so this has to come after it.
  gtk_widget_set_can_focus(label_, FALSE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label_);
  gtk_widget_show(label_);

  auto* bar = GTK_INFO_BAR(bar_);
  open_ = add_button(bar, "_Open", OpenFile);
  folder_ = add_button(bar, "Show in _Folder", ShowInFolder);
  // The close button is an icon: its name is said to assistive technologies and in its tooltip.
  close_ = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(close_), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(close_, FALSE);
  gtk_widget_set_tooltip_text(close_, "Close");
  atk_object_set_name(gtk_widget_get_accessible(close_), "Close");
  gtk_info_bar_add_action_widget(bar, close_, GTK_RESPONSE_CLOSE);
  gtk_widget_show(close_);

  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);
  g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
}

NoticeBar::~NoticeBar() {
  // A timer left running would call close() on a deleted bar.
  stop_timer();
  g_signal_handlers_disconnect_by_data(bar_, this);
  g_object_unref(bar_);
}

void NoticeBar::on_response(GtkInfoBar*, int response, NoticeBar* self) {
  // A copy, because an action that leads back to show() or close() changes file_ while it still
  // holds the path by reference.
  const std::filesystem::path file = self->file_;
  if (response == OpenFile && !file.empty() && self->actions_.open) {
    self->actions_.open(file);
  } else if (response == ShowInFolder && !file.empty() && self->actions_.show_in_folder) {
    self->actions_.show_in_folder(file);
  }
  self->close();
}

void NoticeBar::show(const Notice& notice) {
  // The last notice's timer must not close this one early.
  stop_timer();
  gtk_info_bar_set_message_type(
      GTK_INFO_BAR(bar_), notice.kind == NoticeKind::Failed ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO);
  // Set as plain text, so markup characters in a file name appear as they are.
  gtk_label_set_text(GTK_LABEL(label_), notice.text.c_str());
  gtk_widget_set_tooltip_text(label_, notice.text.c_str());
  // A file given with any other kind is dropped, which also hides both file buttons.
  file_ = notice.kind == NoticeKind::Done ? notice.file : std::filesystem::path();
  gtk_widget_set_visible(open_, !file_.empty());
  gtk_widget_set_visible(folder_, !file_.empty());
  gtk_widget_show(bar_);
  if (notice.kind == NoticeKind::Done) {
    timer_ = g_timeout_add(
        static_cast<guint>(done_lifetime_.count()),
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<NoticeBar*>(data);
          // Cleared first, so that close() does not try to remove the source that is running; the
          // return value ends it.
          self->timer_ = 0;
          self->close();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void NoticeBar::close() {
  stop_timer();
  file_.clear();
  gtk_widget_hide(bar_);
}

void NoticeBar::stop_timer() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

}  // namespace oriel::gtk
