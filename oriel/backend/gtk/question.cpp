/*
 * Builds the modal dialog that puts a question to a person, and shortens the long origins and
 * addresses it shows. ask_question runs the address through shown_address and adds an expander
 * with the full text when something was cut; the title is used as given, so a caller shortens its
 * origin with shown_origin first. A host is cut between labels and an address between UTF-8
 * characters. The dialog comes back already shown.
 */
#include "question.hpp"

#include <libsoup/soup.h>

namespace oriel::gtk {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// The registrable domain of a host (ASCII, as origins carry it): the public list's answer, or for
// a host it knows nothing of (an address, a single label) its last two labels.
std::string_view registrable_domain(std::string_view host) {
  // The view need not end in a NUL, which the C call requires, so it gets a copy.
  const std::string text(host);
  if (const char* base = soup_tld_get_base_domain(text.c_str(), nullptr)) {
    const std::string_view found(base);
    // The answer points into the local copy, so the same tail is cut from host and stays valid
    // after the return.
    if (host.ends_with(found)) return host.substr(host.size() - found.size());
  }
  const auto last = host.rfind('.');
  if (last == std::string_view::npos || last == 0) return host;
  const auto before = host.rfind('.', last - 1);
  return before == std::string_view::npos ? host : host.substr(before + 1);
}

// The first `count` characters of valid UTF-8 text, in bytes.
std::size_t utf8_bytes(std::string_view text, std::size_t count) {
  const gchar* end = g_utf8_offset_to_pointer(text.data(), static_cast<glong>(count));
  return static_cast<std::size_t>(end - text.data());
}

void wrap_anywhere(GtkWidget* widget, gpointer) {
  if (!GTK_IS_LABEL(widget)) return;
  // A host or an address has no spaces to wrap at; it wraps between any two characters instead
  // of widening the dialog.
  gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(widget), 60);
}

GtkWidget* whole_address_expander(const std::string& address) {
  GtkWidget* text = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(text), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_CHAR);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), address.c_str(),
                           static_cast<gint>(address.size()));
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), 120);
  gtk_container_add(GTK_CONTAINER(scrolled), text);
  GtkWidget* expander = gtk_expander_new_with_mnemonic("Show the _whole address");
  gtk_container_add(GTK_CONTAINER(expander), scrolled);
  gtk_widget_show_all(expander);
  return expander;
}

}  // namespace

std::string shown_origin(std::string_view origin) {
  const auto separator = origin.find("://");
  if (separator == std::string_view::npos) return std::string(origin);
  const std::size_t host_begin = separator + 3;
  std::size_t host_end = origin.size();
  // Without a port the last colon is the scheme's, which lies before host_begin and is ignored. A
  // bracketed IPv6 host is left out because its own colons would be taken for a port.
  if (host_begin < origin.size() && origin[host_begin] != '[') {
    if (const auto colon = origin.rfind(':'); colon != std::string_view::npos && colon > host_begin)
      host_end = colon;
  }
  const std::string_view host = origin.substr(host_begin, host_end - host_begin);
  if (host.size() <= kMaxShownHost) return std::string(origin);

  // Whole labels from the right, the registrable domain at least, as many as fit with the
  // ellipsis.
  std::size_t start = host.size() - registrable_domain(host).size();
  // Looking from start - 2 steps over the dot just before the kept part. For a host of 60
  // characters ending in example.com, start is 49; a label of 10 characters before it begins at
  // 38, and 60 - 38 + 1 = 23 fits in 48.
  while (start > 1) {
    const auto dot = host.rfind('.', start - 2);
    const std::size_t label = dot == std::string_view::npos ? 0 : dot + 1;
    if (host.size() - label + 1 > kMaxShownHost) break;
    start = label;
  }
  std::string out(origin.substr(0, host_begin));
  // start is 0 when the registrable domain is the whole host, which then stays whole even beyond
  // the limit.
  if (start > 0) out += kEllipsis;
  out += host.substr(start);
  out += origin.substr(host_end);
  return out;
}

std::string shown_address(std::string_view address) {
  gchar* valid = g_utf8_make_valid(address.data(), static_cast<gssize>(address.size()));
  std::string text(valid);
  g_free(valid);
  const auto length = static_cast<std::size_t>(g_utf8_strlen(text.c_str(), -1));
  if (length <= kMaxShownAddress) return text;
  // More of the beginning (where it goes), and enough of the end to show how it ends.
  constexpr std::size_t kHead = kMaxShownAddress * 2 / 3;
  // 133 + 1 + 66 = 200 characters, the one being the ellipsis.
  constexpr std::size_t kTail = kMaxShownAddress - kHead - 1;
  const std::size_t head = utf8_bytes(text, kHead);
  const std::size_t tail = utf8_bytes(text, length - kTail);
  return text.substr(0, head) + std::string(kEllipsis) + text.substr(tail);
}

GtkWidget* ask_question(GtkWindow* parent, const Question& question) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.title.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  std::string detail = question.detail;
  std::string whole;
  if (question.address) {
    const std::string shown = shown_address(*question.address);
    detail += "\n\n" + shown;
    gchar* valid =
        g_utf8_make_valid(question.address->data(), static_cast<gssize>(question.address->size()));
    whole = valid;
    g_free(valid);
    // Both strings were made valid the same way, so equality means that nothing was cut and no
    // expander is needed.
    if (shown == whole) whole.clear();
  }
  // An address may hold percent signs, as in %20, so the text is passed as an argument and not as
  // the format.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  gtk_container_foreach(GTK_CONTAINER(area), wrap_anywhere, nullptr);
  if (!whole.empty()) gtk_box_pack_end(GTK_BOX(area), whole_address_expander(whole), TRUE, TRUE, 0);

  GtkWidget* refuse = gtk_dialog_add_button(GTK_DIALOG(dialog), question.refuse, kQuestionRefuse);
  GtkWidget* accept = gtk_dialog_add_button(GTK_DIALOG(dialog), question.accept, kQuestionAccept);
  gtk_widget_set_can_focus(accept, FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kQuestionRefuse);
  gtk_widget_show(dialog);
  gtk_widget_grab_focus(refuse);
  return dialog;
}

}  // namespace oriel::gtk
