#include "url/percent_encoding.hpp"

#include <array>

namespace oriel::url {
namespace {

constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set)); }

// One byte per input byte: bit n is set when the byte belongs to EncodeSet n.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  const std::uint8_t all = bit(EncodeSet::C0Control) | bit(EncodeSet::Fragment) | bit(EncodeSet::Query) |
                           bit(EncodeSet::SpecialQuery) | bit(EncodeSet::Path) | bit(EncodeSet::Userinfo);
  for (unsigned c = 0; c < 256; ++c) {
    if (c < 0x20 || c > 0x7E) table[c] = all;
  }
  const auto add = [&table](std::string_view chars, std::uint8_t bits) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= bits;
  };
  const std::uint8_t query = bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) | bit(EncodeSet::Path) |
                             bit(EncodeSet::Userinfo);
  add(" \"<>", bit(EncodeSet::Fragment) | query);
  add("`", bit(EncodeSet::Fragment) | bit(EncodeSet::Path) | bit(EncodeSet::Userinfo));
  add("#", query);
  add("'", bit(EncodeSet::SpecialQuery));
  add("?^{}", bit(EncodeSet::Path) | bit(EncodeSet::Userinfo));
  add("/:;=@[\\]|", bit(EncodeSet::Userinfo));
  return table;
}

constexpr std::array<std::uint8_t, 256> kEncodeTable = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

void append_escape(std::string& out, unsigned char byte) {
  const char escape[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
  out.append(escape, 3);
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) { return (kEncodeTable[c] & bit(set)) != 0; }

std::size_t utf8_sequence_length(std::string_view in, std::size_t& consumed) {
  const auto lead = static_cast<unsigned char>(in[0]);
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;  // the range allowed for the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= in.size()) break;
    const auto byte = static_cast<unsigned char>(in[i]);
    if (byte < lower || byte > upper) break;
    lower = 0x80;
    upper = 0xBF;
  }
  if (i == need + 1) return need + 1;
  consumed = i;
  return 0;
}

void append_percent_encoded(std::string& out, std::string_view in, EncodeSet set) {
  const std::uint8_t mask = bit(set);
  std::size_t i = 0;
  while (i < in.size()) {
    // Copy the longest run that needs no escaping in one go.
    std::size_t run = i;
    while (run < in.size() && (kEncodeTable[static_cast<unsigned char>(in[run])] & mask) == 0) ++run;
    out.append(in.data() + i, run - i);
    i = run;
    if (i >= in.size()) break;
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      append_escape(out, c);
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = utf8_sequence_length(in.substr(i), consumed);
    if (length == 0) {
      out.append("%EF%BF%BD");
      i += consumed;
      continue;
    }
    for (std::size_t k = 0; k < length; ++k) append_escape(out, static_cast<unsigned char>(in[i + k]));
    i += length;
  }
}

void append_percent_decoded(std::string& out, std::string_view in) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex_digit(in[i + 1]) && is_ascii_hex_digit(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
}

}  // namespace oriel::url
