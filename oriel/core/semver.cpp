/*
 * Turns version text such as "1.2.3-rc.1+build.5" into a SemVer and back. Parsing moves one cursor
 * from left to right through three numbers with dots between them, an optional pre-release list
 * and optional build metadata; anything left over is an error. Helpers return their failures as
 * SemVer errors, which parse passes up at once, so a caller gets a whole version or the first
 * problem met.
 */
#include "oriel/semver.hpp"

#include <charconv>

namespace oriel {
namespace {

Error semver_error(std::string message) { return Error{ErrorKind::SemVer, std::move(message)}; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Reads one numeric core part; `what` names it in errors.
Result<std::uint64_t> numeric_part(std::string_view text, std::size_t& pos, const char* what) {
  // The caller's cursor moves past the digits even when a later check fails, so the leading zero
  // error uses start: "1.02.0" is refused at position 2.
  const std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  if (pos == start) {
    if (pos >= text.size())
      return semver_error(std::string("unexpected end of input while parsing ") + what +
                          " version number");
    return semver_error(std::string("unexpected character '") + text[pos] + "' while parsing " +
                        what + " version number at position " + std::to_string(pos));
  }
  const std::string_view digits = text.substr(start, pos - start);
  if (digits.size() > 1 && digits[0] == '0') {
    return semver_error(std::string("invalid leading zero in ") + what +
                        " version number at position " + std::to_string(start));
  }
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Overflow shows up in ec, so 18446744073709551615 is accepted and the next number is refused
  // rather than wrapped.
  if (ec != std::errc{} || ptr != digits.data() + digits.size()) {
    return semver_error(std::string("value of ") + what + " version number exceeds 64 bits");
  }
  return value;
}

// Splits a dot-separated identifier list; rejects empty identifiers and characters outside
// [0-9A-Za-z-].
Result<std::vector<std::string>> identifiers(std::string_view text, std::size_t offset,
                                             const char* what) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view id =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Empty text, a leading or trailing dot and a double dot all end up here. In "1.0.0-a." the
    // last dot moves start to 2, the end of the list, and with offset 6 the error names position
    // 8.
    if (id.empty()) {
      return semver_error(std::string("empty identifier segment in ") + what + " at position " +
                          std::to_string(offset + start));
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
      if (!is_identifier_char(id[i])) {
        return semver_error(std::string("unexpected character '") + id[i] + "' in " + what +
                            " at position " + std::to_string(offset + start + i));
      }
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  if (text.empty()) return semver_error("empty string, expected a semver version");
  SemVer v;
  std::size_t pos = 0;
  auto expect_dot = [&](const char* after) -> Status {
    if (pos >= text.size())
      return semver_error(std::string("unexpected end of input after ") + after +
                          " version number");
    if (text[pos] != '.') {
      return semver_error(std::string("unexpected character '") + text[pos] + "' after " + after +
                          " version number, expected '.'");
    }
    ++pos;
    return success();
  };
  auto major = numeric_part(text, pos, "major");
  if (!major) return major.error();
  v.major = *major;
  if (auto s = expect_dot("major"); !s) return s.error();
  auto minor = numeric_part(text, pos, "minor");
  if (!minor) return minor.error();
  v.minor = *minor;
  if (auto s = expect_dot("minor"); !s) return s.error();
  auto patch = numeric_part(text, pos, "patch");
  if (!patch) return patch.error();
  v.patch = *patch;

  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    // The pre-release part ends at the first plus sign, so a hyphen after that belongs to the
    // build metadata. Without a plus sign find gives npos, which min cuts down to the text's
    // length.
    const std::size_t end = std::min(text.find('+', pos), text.size());
    auto ids = identifiers(text.substr(pos, end - pos), pos, "pre-release identifier");
    if (!ids) return ids.error();
    // Follows each identifier's place in the whole text, counting its dot: in "1.0.0-rc.01" it
    // goes from 6 to 9, where the leading zero is reported.
    std::size_t at = pos;
    for (auto& id : *ids) {
      // Only identifiers made wholly of digits become numbers; "1a" stays text. An empty string
      // would pass this test too, but identifiers has already refused those.
      if (all_digits(id)) {
        if (id.size() > 1 && id[0] == '0') {
          return semver_error("invalid leading zero in pre-release identifier at position " +
                              std::to_string(at));
        }
        std::uint64_t n = 0;
        auto [ptr, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
        if (ec != std::errc{})
          return semver_error("numeric pre-release identifier exceeds 64 bits");
        v.pre_release.emplace_back(n);
      } else {
        v.pre_release.emplace_back(id);
      }
      at += id.size() + 1;
    }
    pos = end;
  }
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
    // Build identifiers stay text, so leading zeros are kept: "+001" gives "001". A second plus
    // sign is refused as a character outside the identifier set.
    auto ids = identifiers(text.substr(pos), pos, "build metadata");
    if (!ids) return ids.error();
    v.build = std::move(*ids);
    pos = text.size();
  }
  if (pos < text.size()) {
    return semver_error(std::string("unexpected character '") + text[pos] +
                        "' after patch version number at position " + std::to_string(pos));
  }
  return v;
}

// Gives back the exact text that parse accepted: numbers with leading zeros were refused, so
// printing the integers loses nothing.
std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) {
    s += i == 0 ? '-' : '.';
    if (const auto* n = std::get_if<std::uint64_t>(&pre_release[i])) {
      s += std::to_string(*n);
    } else {
      s += std::get<std::string>(pre_release[i]);
    }
  }
  for (std::size_t i = 0; i < build.size(); ++i) {
    s += i == 0 ? '+' : '.';
    s += build[i];
  }
  return s;
}

}  // namespace oriel
