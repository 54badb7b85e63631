#pragma once
// URLs as the WHATWG URL Standard parses and serialises them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oriel/result.hpp"

namespace oriel {

class Url {
 public:
  // The basic URL parser, with an optional base URL. Failure is an Error of kind "UrlError".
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
  [[nodiscard]] bool is_special() const;
  [[nodiscard]] std::optional<std::uint16_t> port_number() const;

  // The ASCII serialisation of the URL's origin: "null" for an opaque origin.
  [[nodiscard]] std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  std::string href_;
  // Offsets into href_ of each component; filled by the parser.
  std::uint32_t scheme_end_ = 0;     // index of the ":" after the scheme
  std::uint32_t username_begin_ = 0;
  std::uint32_t username_end_ = 0;
  std::uint32_t host_begin_ = 0;
  std::uint32_t host_end_ = 0;
  std::optional<std::uint16_t> port_;
  std::uint32_t path_begin_ = 0;
  std::optional<std::uint32_t> query_begin_;     // index of "?"
  std::optional<std::uint32_t> fragment_begin_;  // index of "#"
  bool has_host_ = false;
  bool opaque_path_ = false;

  friend class UrlParser;
};

}  // namespace oriel
