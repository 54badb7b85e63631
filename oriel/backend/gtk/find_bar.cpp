/*
 * Runs a text search in the page through WebKit's find controller and shows it in a small GTK
 * frame. The entry's signals and the close button lead to the same methods that other code calls,
 * and those only start, step or end a search. The outcome arrives later, as found-text or
 * failed-to-find-text, and its handlers just write the count label.
 */
#include "find_bar.hpp"

#include <string>

namespace oriel::gtk {
namespace {

// The engine stops counting beyond this many matches.
constexpr guint kMaxMatches = 1000;

constexpr guint32 kFindOptions =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

}  // namespace

// The controller belongs to the view and no reference is taken to either, so the view has to
// outlive the bar.
FindBar::FindBar(WebKitWebView* view)
    : view_(view), finder_(webkit_web_view_get_find_controller(view)) {
  bar_ = gtk_frame_new(nullptr);
  g_object_ref_sink(bar_);
  gtk_widget_set_name(bar_, "find-bar");
  gtk_widget_set_halign(bar_, GTK_ALIGN_END);
  gtk_widget_set_valign(bar_, GTK_ALIGN_START);
  gtk_widget_set_margin_end(bar_, 16);
  gtk_widget_set_margin_top(bar_, 8);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(row), 6);
  entry_ = gtk_search_entry_new();
  // Destroying the window destroys the entry before the bar ends; the bar still lets go of its
  // handlers then.
  g_object_ref_sink(entry_);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find in page");
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 24);
  count_ = gtk_label_new(nullptr);
  gtk_label_set_width_chars(GTK_LABEL(count_), 11);
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(close, "Close");
  gtk_widget_set_can_focus(close, FALSE);
  gtk_box_pack_start(GTK_BOX(row), entry_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), count_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), close, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar_), row);
  // Shown here because the no-show-all set below also keeps a window's show-all from reaching the
  // row; open() then has only the frame to show.
  gtk_widget_show_all(row);
  // Hidden until asked for, whatever shows the window around it.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);

  g_signal_connect(entry_, "search-changed", G_CALLBACK(on_changed), this);
  g_signal_connect(entry_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(entry_, "stop-search", G_CALLBACK(on_stop), this);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](FindBar* self) { self->close(); }),
                           this);
  g_signal_connect(finder_, "found-text", G_CALLBACK(on_found), this);
  g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(on_not_found), this);
}

FindBar::~FindBar() {
  // The controller outlives the bar, so a result still on its way would otherwise reach a deleted
  // object.
  g_signal_handlers_disconnect_by_data(finder_, this);
  g_signal_handlers_disconnect_by_data(entry_, this);
  g_object_unref(entry_);
  g_object_unref(bar_);
}

bool FindBar::is_open() const { return gtk_widget_get_visible(bar_); }

void FindBar::open() {
  gtk_widget_show(bar_);
  gtk_widget_grab_focus(entry_);  // selects the entry's text, so typing replaces the last search
  search();
}

void FindBar::next() {
  // Closing ended the search, so a hidden bar starts it anew with the text left in its entry
  // instead of stepping on.
  if (!is_open() || !*gtk_entry_get_text(GTK_ENTRY(entry_))) {
    open();
    return;
  }
  webkit_find_controller_search_next(finder_);
}

void FindBar::previous() {
  if (!is_open() || !*gtk_entry_get_text(GTK_ENTRY(entry_))) {
    open();
    return;
  }
  webkit_find_controller_search_previous(finder_);
}

void FindBar::close() {
  // Closing a bar that is already hidden must not pull the keyboard focus to the page.
  if (!is_open()) return;
  webkit_find_controller_search_finish(finder_);
  gtk_widget_hide(bar_);
  show_count("");
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::search() {
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // An emptied entry ends the search, which also takes the highlights off the page.
  if (!*text) {
    webkit_find_controller_search_finish(finder_);
    show_count("");
    return;
  }
  webkit_find_controller_search(finder_, text, kFindOptions, kMaxMatches);
}

void FindBar::show_count(const char* text) { gtk_label_set_text(GTK_LABEL(count_), text); }

void FindBar::on_changed(GtkSearchEntry*, FindBar* self) { self->search(); }

void FindBar::on_activate(GtkEntry*, FindBar* self) {
  const GdkModifierType shift = GDK_SHIFT_MASK;
  GdkModifierType state{};
  // With no current event, or one that carries no modifier state, this counts as Enter without
  // Shift.
  if (gtk_get_current_event_state(&state) && (state & shift)) {
    self->previous();
  } else {
    self->next();
  }
}

void FindBar::on_stop(GtkSearchEntry*, FindBar* self) { self->close(); }

void FindBar::on_found(WebKitFindController*, guint count, FindBar* self) {
  // With the limit of 1000, a count of 1000 reads "1000 matches" and anything above it "many
  // matches", since the engine then gives no exact number.
  const std::string text = count > kMaxMatches ? "many matches"
                           : count == 1        ? "1 match"
                                               : std::to_string(count) + " matches";
  self->show_count(text.c_str());
}

void FindBar::on_not_found(WebKitFindController*, FindBar* self) { self->show_count("No matches"); }

}  // namespace oriel::gtk
