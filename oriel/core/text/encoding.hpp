#pragma once
// The byte-level text helpers that the URL parser and the internal origin share: ASCII classes,
// percent-decoding and UTF-8 sequences.
#include <cstddef>
#include <string>
#include <string_view>

namespace oriel::text {

inline bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hexadecimal digit; c must be one (is_ascii_hex_digit).
inline int hex_value(int c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Each "%" followed by two hexadecimal digits becomes that byte; any other "%" stays as it is.
void append_percent_decoded(std::string& out, std::string_view in);
std::string percent_decode(std::string_view in);

// The UTF-8 sequence led by the non-ASCII byte bytes[i]: how long it should be and how many of
// its bytes are well-formed, lead included (the maximal ill-formed subpart when valid < length).
// A byte that cannot lead has length 0 and valid 1.
struct Utf8Sequence {
  std::size_t length = 0;
  std::size_t valid = 1;
};
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t i);

// Whether the bytes are valid UTF-8 as they are (what utf8_with_replacements leaves unchanged).
bool is_valid_utf8(std::string_view bytes);

// Reads bytes as UTF-8 and writes them back, each invalid sequence (each maximal part of one)
// replaced with U+FFFD, the way the WHATWG Encoding Standard's UTF-8 decoder does.
std::string utf8_with_replacements(std::string_view bytes);

}  // namespace oriel::text
