/*
 * Reads a parsed URL's components out of its single href string. The parser records offsets into
 * href_, and the private view methods cut the components out by them without copying; the public
 * getters build on those views, adding the delimiters or the port where their result includes
 * them. An absent query or fragment is marked by kNone.
 */
#include "oriel/url.hpp"

#include "url/parser.hpp"
#include "url/scheme.hpp"

namespace oriel {

Result<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser::parse(input, base);
}

// The path runs to whichever comes first of "?", "#" and the end. The query is tested first
// because it precedes the fragment in the href.
std::uint32_t Url::path_end() const {
  if (query_begin_ != kNone) return query_begin_;
  if (fragment_begin_ != kNone) return fragment_begin_;
  return static_cast<std::uint32_t>(href_.size());
}

std::string_view Url::username_view() const {
  return has_host_ ? view(scheme_end_ + 3, username_end_) : std::string_view();
}

std::string_view Url::password_view() const {
  if (!has_host_ || username_end_ >= host_begin_ || href_[username_end_] != ':') return {};
  return view(username_end_ + 1, host_begin_ - 1);
}

std::string_view Url::hostname_view() const { return view(host_begin_, host_end_); }

std::string_view Url::path_view() const { return view(path_begin_, path_end()); }

std::string_view Url::query_view() const {
  if (query_begin_ == kNone) return {};
  const auto end =
      fragment_begin_ != kNone ? fragment_begin_ : static_cast<std::uint32_t>(href_.size());
  return view(query_begin_ + 1, end);
}

std::string_view Url::fragment_view() const {
  if (fragment_begin_ == kNone) return {};
  return std::string_view(href_).substr(fragment_begin_ + 1);
}

std::string Url::protocol() const {
  if (href_.empty()) return {};
  return href_.substr(0, scheme_end_ + 1);
}

std::string Url::username() const { return std::string(username_view()); }
std::string Url::password() const { return std::string(password_view()); }

std::string Url::host() const {
  std::string result(hostname_view());
  if (port_) {
    result.push_back(':');
    result.append(std::to_string(*port_));
  }
  return result;
}

std::string Url::hostname() const { return std::string(hostname_view()); }
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }
std::string Url::pathname() const { return std::string(path_view()); }

std::string Url::search() const {
  const std::string_view query = query_view();
  // A bare "?" yields an empty string here, although the href keeps it. Otherwise the 1 takes in
  // the "?" itself.
  return query.empty() ? std::string()
                       : std::string(view(query_begin_, query_begin_ + 1 + query.size()));
}

std::string Url::hash() const {
  const std::string_view fragment = fragment_view();
  return fragment.empty() ? std::string() : href_.substr(fragment_begin_);
}

std::string_view Url::scheme() const { return view(0, scheme_end_); }

bool Url::is_special() const {
  return static_cast<url::SchemeKind>(scheme_kind_) != url::SchemeKind::NotSpecial;
}

std::optional<std::uint16_t> Url::port_number() const { return port_; }

std::string Url::origin() const {
  switch (static_cast<url::SchemeKind>(scheme_kind_)) {
    case url::SchemeKind::Ftp:
    case url::SchemeKind::Http:
    case url::SchemeKind::Https:
    case url::SchemeKind::Ws:
    case url::SchemeKind::Wss: {
      // A tuple origin: scheme, host and port.
      std::string result(scheme());
      result.append("://");
      result.append(host());
      return result;
    }
    case url::SchemeKind::NotSpecial:
      if (scheme() == "blob") {
        // A blob URL's origin is that of the URL in its path, when that is an http(s) URL.
        const auto inner = parse(path_view());
        if (inner) {
          const auto kind = static_cast<url::SchemeKind>(inner->scheme_kind_);
          if (kind == url::SchemeKind::Http || kind == url::SchemeKind::Https)
            return inner->origin();
        }
      }
      return "null";
    case url::SchemeKind::File:
      return "null";
  }
  return "null";
}

}  // namespace oriel
