#pragma once
// Percent-encoding and -decoding as URLs use them.
#include <cstdint>
#include <string>
#include <string_view>

namespace oriel::url {

// The percent-encode sets, each a superset of the one before it (special-query aside, which
// only adds the apostrophe to the query set).
enum class EncodeSet : std::uint8_t {
  C0Control,     // C0 controls and everything above "~"
  Fragment,      // C0 control + space " < > `
  Query,         // C0 control + space " # < >
  SpecialQuery,  // query + '
  Path,          // query + ? ^ ` { }
  Userinfo,      // path + / : ; = @ [ \ ] |
};

// Whether the ASCII byte `c` is in `set`; bytes above 0x7E are in every set.
bool in_encode_set(unsigned char c, EncodeSet set);

// Appends `in`, UTF-8 text, to `out` with every byte of a code point in `set` written as "%XX".
// An ill-formed UTF-8 sequence is read as U+FFFD (as a UTF-8 decoder would) and so written as
// "%EF%BF%BD": the output is always ASCII.
void append_percent_encoded(std::string& out, std::string_view in, EncodeSet set);

// Replaces each "%XX" (two hexadecimal digits) in `in` with its byte; other bytes are copied.
void append_percent_decoded(std::string& out, std::string_view in);

// The length of the well-formed UTF-8 sequence at the start of `in`, or 0 when it is not one.
// `consumed` is set to the length of the maximal ill-formed subpart in that case (at least 1).
std::size_t utf8_sequence_length(std::string_view in, std::size_t& consumed);

inline bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(int c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace oriel::url
