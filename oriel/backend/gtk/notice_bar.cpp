#include "notice_bar.hpp"

namespace oriel::gtk {

NoticeBar::NoticeBar() {
  bar_ = gtk_info_bar_new();
  g_object_ref_sink(bar_);
  gtk_widget_set_name(bar_, "notice-bar");
  gtk_widget_set_halign(bar_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(bar_, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(bar_, 12);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);

  label_ = gtk_label_new(nullptr);
  // A long path shows its beginning and its file name; the person can select and copy it.
  gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(label_), 90);
  gtk_label_set_selectable(GTK_LABEL(label_), TRUE);
  gtk_widget_set_can_focus(label_, FALSE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label_);
  gtk_widget_show(label_);

  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);
  g_signal_connect_swapped(bar_, "response", G_CALLBACK(+[](NoticeBar* self) { self->close(); }),
                           this);
}

NoticeBar::~NoticeBar() {
  g_signal_handlers_disconnect_by_data(bar_, this);
  g_object_unref(bar_);
}

void NoticeBar::show(NoticeKind kind, const std::string& text) {
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_),
                                kind == NoticeKind::Failed ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO);
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  gtk_widget_set_tooltip_text(label_, text.c_str());
  gtk_widget_show(bar_);
}

void NoticeBar::close() { gtk_widget_hide(bar_); }

}  // namespace oriel::gtk
