#pragma once
// How a page-visible text repeats an address that the page chose: at most so many bytes of it, cut
// on a character's boundary and marked where it was cut. Part of the port, header-only, for the
// texts (oriel/port/texts.hpp) and the message limits (oriel/port/limits.hpp) alike.
#include <cstddef>
#include <string>
#include <string_view>

namespace oriel::limits {

// The longest address that a page-visible text (a refusal, for one) repeats.
inline constexpr std::size_t kMaxAddressInText = 1024;

// What stands for the part of an address that was cut off.
inline constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // U+2026, the ellipsis

// The longest prefix of text that is at most `limit` bytes and does not end inside a UTF-8
// sequence.
inline std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// text itself when it is at most `limit` bytes; otherwise a prefix and the cut mark, together at
// most `limit` bytes. Applying it again changes nothing.
inline std::string shortened(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  if (limit < kCutMark.size()) return std::string();
  std::string out(utf8_prefix(text, limit - kCutMark.size()));
  out += kCutMark;
  return out;
}

}  // namespace oriel::limits
