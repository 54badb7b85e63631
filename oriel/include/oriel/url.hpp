#pragma once
// URLs as the WHATWG URL Standard parses and serialises them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "oriel/result.hpp"

namespace oriel {

class Url {
 public:
  // The basic URL parser, with an optional base URL. Failure is an Error of kind ErrorKind::Url.
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  // The URL serialiser's output.
  [[nodiscard]] const std::string& href() const { return href_; }

  // The accessors of the URL API: protocol ends with ":", search begins with "?" and hash with
  // "#" when not empty, and port is empty when it is the scheme's default.
  [[nodiscard]] std::string protocol() const;
  [[nodiscard]] std::string username() const;
  [[nodiscard]] std::string password() const;
  [[nodiscard]] std::string host() const;
  [[nodiscard]] std::string hostname() const;
  [[nodiscard]] std::string port() const;
  [[nodiscard]] std::string pathname() const;
  [[nodiscard]] std::string search() const;
  [[nodiscard]] std::string hash() const;

  // The scheme without its ":".
  [[nodiscard]] std::string_view scheme() const;
  // Whether the scheme is one of ftp, file, http, https, ws and wss.
  [[nodiscard]] bool is_special() const;
  // The port as a number; absent when the URL names none or names the scheme's default.
  [[nodiscard]] std::optional<std::uint16_t> port_number() const;

  // The ASCII serialisation of the URL's origin: "null" for an opaque origin.
  [[nodiscard]] std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // The serialisation, and where each component lies in it:
  //   scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path ["?" query] ["#"
  //   fragment]
  std::string href_;
  std::uint32_t scheme_end_ = 0;    // the ":" after the scheme
  std::uint32_t username_end_ = 0;  // the username begins after "//"; ":" or "@" follows it
  std::uint32_t host_begin_ = 0;    // after the "@" when there are credentials
  std::uint32_t host_end_ = 0;
  std::uint32_t path_begin_ = 0;          // after the "/." that keeps a host-less "//" path a path
  std::uint32_t query_begin_ = kNone;     // the "?", when there is a query
  std::uint32_t fragment_begin_ = kNone;  // the "#", when there is a fragment
  std::optional<std::uint16_t> port_;     // absent when it is the scheme's default
  std::uint8_t scheme_kind_ = 0;          // url::SchemeKind
  bool has_host_ = false;
  bool opaque_path_ = false;

  [[nodiscard]] std::string_view view(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  [[nodiscard]] std::uint32_t path_end() const;
  [[nodiscard]] std::string_view username_view() const;
  [[nodiscard]] std::string_view password_view() const;
  [[nodiscard]] std::string_view hostname_view() const;
  [[nodiscard]] std::string_view path_view() const;
  [[nodiscard]] std::string_view query_view() const;     // without "?"
  [[nodiscard]] std::string_view fragment_view() const;  // without "#"

  friend class UrlParser;
};

}  // namespace oriel
