#pragma once
// Percent-encoding and -decoding as URLs use them.
#include <cstdint>
#include <string>
#include <string_view>

#include "text/encoding.hpp"

namespace oriel::url {

using text::append_percent_decoded;
using text::ascii_lower;
using text::hex_value;
using text::is_ascii_alpha;
using text::is_ascii_digit;
using text::is_ascii_hex_digit;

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

}  // namespace oriel::url
