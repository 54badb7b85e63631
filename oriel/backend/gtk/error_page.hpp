#pragma once
// The page that a web view shows when its page cannot be loaded (no network, a name that does not
// resolve, a refused connection, a certificate that is not trusted): the engine's message, the
// address, and a Reload link that loads the address again. A certificate error offers no way past
// it. The page is a document without an origin of its own, runs no script and reflects the
// address and the message only as text, so it gains nothing of the address it stands for: no
// bridge, no storage, no markup of the page's choosing.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace oriel::gtk {

// The error page's HTML for a failed address and the engine's message.
std::string error_page_html(std::string_view address, std::string_view message);

// Shows the error page in place of the engine's one-line page for every failed load of the web
// view's top-level document; a load that was cancelled, handed to a download or left to another
// handler by policy stays the engine's to treat.
void show_error_pages(WebKitWebView* view);

}  // namespace oriel::gtk
