// Placeholder until the full parser lands: accepts only "scheme://host/..." texts.
#include "oriel/url.hpp"

namespace oriel {

Result<Url> Url::parse(std::string_view input, const Url* base) {
  const auto colon = input.find("://");
  if (colon == std::string_view::npos || base) return Error{"UrlError", "relative URL without a base"};
  Url url;
  url.href_ = std::string(input);
  url.scheme_end_ = static_cast<std::uint32_t>(colon);
  url.host_begin_ = static_cast<std::uint32_t>(colon + 3);
  const auto slash = input.find('/', colon + 3);
  url.host_end_ = static_cast<std::uint32_t>(slash == std::string_view::npos ? input.size() : slash);
  url.path_begin_ = url.host_end_;
  url.has_host_ = true;
  return url;
}

std::string Url::protocol() const { return href_.substr(0, scheme_end_ + 1); }
std::string Url::username() const { return {}; }
std::string Url::password() const { return {}; }
std::string Url::host() const { return href_.substr(host_begin_, host_end_ - host_begin_); }
std::string Url::hostname() const { return host(); }
std::string Url::port() const { return {}; }
std::string Url::pathname() const { return href_.substr(path_begin_); }
std::string Url::search() const { return {}; }
std::string Url::hash() const { return {}; }
std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
bool Url::is_special() const { return true; }
std::optional<std::uint16_t> Url::port_number() const { return port_; }
std::string Url::origin() const { return protocol() + "//" + host(); }

}  // namespace oriel
