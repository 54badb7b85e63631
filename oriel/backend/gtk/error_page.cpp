#include "error_page.hpp"

namespace oriel::gtk {
namespace {

// Text for HTML content and for a double-quoted attribute value alike.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Only an address that a person could have typed is offered again: never a script address.
bool reloadable(std::string_view address) {
  const auto lower_starts = [&](std::string_view prefix) {
    if (address.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (g_ascii_tolower(address[i]) != prefix[i]) return false;
    }
    return true;
  };
  return lower_starts("https://") || lower_starts("http://");
}

// Failures that are no error to show: the load was stopped or replaced, or another handler took
// it (a download, an address that some other program opens).
bool shown(const GError* error) {
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return false;
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR) {
    return false;
  }
  return true;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const gchar* failing_uri,
                        GError* error, gpointer) {
  if (!error || !shown(error)) return FALSE;
  const std::string address = failing_uri ? failing_uri : "";
  const std::string html = error_page_html(address, error->message);
  // No base address: the page's origin is opaque, whatever address it stands for. A web address
  // stays the page's address, so that the history entry and a reload are the failed address's;
  // the bridge judges the page by it as it would have judged the page that failed. Any other
  // address (the internal origin's, above all) is not lent to a page that is not its own.
  const char* content = reloadable(address) ? address.c_str() : "about:blank";
  webkit_web_view_load_alternate_html(view, html.c_str(), content, nullptr);
  return TRUE;
}

}  // namespace

std::string error_page_html(std::string_view address, std::string_view message) {
  const std::string where = escape_html(address);
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<title>This page cannot be shown</title>\n"
      "<style>body{font:15px/1.5 sans-serif;margin:12vh auto;max-width:36em;padding:0 1em;"
      "color:#202124}h1{font-size:1.4em;font-weight:normal}p.address{color:#5f6368;"
      "word-break:break-all}a.reload{display:inline-block;margin-top:1em;padding:.5em 1.2em;"
      "border-radius:4px;background:#1a73e8;color:#fff;text-decoration:none}</style>\n"
      "</head><body>\n<h1>This page cannot be shown</h1>\n<p id=\"message\">" +
      escape_html(message) + "</p>\n<p class=\"address\" id=\"address\">" + where + "</p>\n";
  if (reloadable(address))
    html += "<a class=\"reload\" id=\"reload\" href=\"" + where + "\">Reload</a>\n";
  html += "</body></html>\n";
  return html;
}

void show_error_pages(WebKitWebView* view) {
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

}  // namespace oriel::gtk
