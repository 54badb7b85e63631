// Feeds arbitrary bytes to the URL parser, alone and against bases of each kind, and checks what
// every successful parse must satisfy: the href is printable ASCII, it parses again to the same
// URL (idempotence), and the accessors and the origin agree between the two.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "oriel/url.hpp"

namespace {

void fail(const char* what, const std::string& href) {
  std::fprintf(stderr, "url_fuzz: %s: %s\n", what, href.c_str());
  std::abort();
}

void check(const oriel::Result<oriel::Url>& url) {
  if (!url) {
    if (url.error().kind != oriel::ErrorKind::Url || url.error().message.empty()) std::abort();
    return;
  }
  const std::string& href = url->href();
  for (char c : href) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) fail("byte outside printable ASCII in href", href);
  }
  const auto again = oriel::Url::parse(href);
  if (!again) fail("href does not parse again", href);
  if (again->href() != href) fail("href parses again differently", href);
  if (again->protocol() != url->protocol() || again->username() != url->username() ||
      again->password() != url->password() || again->host() != url->host() ||
      again->hostname() != url->hostname() || again->port() != url->port() ||
      again->pathname() != url->pathname() || again->search() != url->search() ||
      again->hash() != url->hash() || again->origin() != url->origin() ||
      again->port_number() != url->port_number() || again->is_special() != url->is_special()) {
    fail("components differ after parsing href again", href);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const oriel::Url bases[] = {
      oriel::Url::parse("https://user:pw@workspace.lumivar.app:8443/dir/page?q#f").value(),
      oriel::Url::parse("file:///C:/dir/file").value(),
      oriel::Url::parse("file://host/dir/file").value(),
      oriel::Url::parse("oriel://localhost/a/b").value(),
      oriel::Url::parse("sc:/a/b").value(),
      oriel::Url::parse("mailto:someone@example.com").value(),
  };
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(oriel::Url::parse(input));
  for (const auto& base : bases) check(oriel::Url::parse(input, &base));
  return 0;
}
