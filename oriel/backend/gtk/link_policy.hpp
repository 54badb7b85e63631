#pragma once
// Where a web view's navigations may go. An address the engine cannot show (a scheme other than
// http, https, the internal origin's, about, data, blob) never replaces the page: when a person's
// click or key asked for it, a dialog names its scheme and the origin that asked and offers to
// hand it to the system opener, once per gesture for a window and its pop-ups (consent.hpp);
// without such a gesture nothing happens. A pop-up whose first navigation goes to such an address
// closes, since it will never show anything. A middle click or Ctrl+click on a link opens it in a
// new window, as window.open does, and leaves the page where it is; one on a link that a plain
// click may not follow either (a data: or javascript: address) does nothing.
// Ordinary navigations cost a look at the address's first characters and nothing more.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace oriel::gtk {

class Consent;

enum class LinkTarget {
  Shown,     // the engine shows it: its own decision applies
  External,  // for the system's handler, with the person's consent
  Refused,   // never followed nor handed on (a local file)
};

// What the shell does with an address as the engine gives it (absolute), from its scheme (ASCII
// letters in any case); the internal origin's scheme is shown too.
LinkTarget link_target(std::string_view address, std::string_view internal_scheme);

// The question's text: "ORIGIN wants to open a mailto link".
std::string external_link_question(std::string_view scheme, std::string_view origin);

// A new window for a page's pop-up, related to view (the engine's own kind: a plain window
// without the bridge); it shows once its page is ready, or at once when `show` is set.
using MakePopup = std::function<WebKitWebView*(WebKitWebView* view, bool show)>;

// Applies the policy to the view for as long as it lives. internal_scheme: the internal origin's;
// consent: the group of the view's window; popup: whether the view is a pop-up's.
void apply_link_policy(WebKitWebView* view, const std::string& internal_scheme,
                       MakePopup make_popup, std::shared_ptr<Consent> consent, bool popup);

}  // namespace oriel::gtk
