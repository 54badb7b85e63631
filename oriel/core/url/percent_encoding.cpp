/*
 * Escapes text for the different parts of a URL. A table built at compile time holds one byte of
 * set-membership bits for each input byte, so testing a byte against a set is one lookup and one
 * mask. append_percent_encoded copies runs of plain bytes whole and stops only at those that need
 * escaping, where non-ASCII text is checked as UTF-8 before it is written.
 */
#include "url/percent_encoding.hpp"

#include <array>

namespace oriel::url {
namespace {

constexpr std::uint8_t bit(EncodeSet set) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set));
}

// One byte per input byte: bit n is set when the byte belongs to EncodeSet n.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  const std::uint8_t all = bit(EncodeSet::C0Control) | bit(EncodeSet::Fragment) |
                           bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) |
                           bit(EncodeSet::Path) | bit(EncodeSet::Userinfo);
  // "%" is added to no set below, so escapes already in the input pass through and "%41" does not
  // become "%2541".
  for (unsigned c = 0; c < 256; ++c) {
    if (c < 0x20 || c > 0x7E) table[c] = all;
  }
  const auto add = [&table](std::string_view chars, std::uint8_t bits) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= bits;
  };
  // Despite its name this covers Query and every later set, so characters added with it are also
  // escaped in paths and credentials.
  const std::uint8_t query = bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) |
                             bit(EncodeSet::Path) | bit(EncodeSet::Userinfo);
  add(" \"<>", bit(EncodeSet::Fragment) | query);
  // The backquote is escaped in fragments, paths and credentials but stays literal in both query
  // sets.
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
  // The high four bits come first: a space, 0x20, becomes "%20".
  const char escape[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
  out.append(escape, 3);
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) { return (kEncodeTable[c] & bit(set)) != 0; }

void append_percent_encoded(std::string& out, std::string_view in, EncodeSet set) {
  const std::uint8_t mask = bit(set);
  std::size_t i = 0;
  while (i < in.size()) {
    // Copy the longest run that needs no escaping in one go.
    std::size_t run = i;
    while (run < in.size() && (kEncodeTable[static_cast<unsigned char>(in[run])] & mask) == 0)
      ++run;
    out.append(in.data() + i, run - i);
    i = run;
    if (i >= in.size()) break;
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      append_escape(out, c);
      ++i;
      continue;
    }
    const text::Utf8Sequence sequence = text::utf8_sequence_at(in, i);
    // An incomplete or malformed sequence becomes one replacement character. Only its valid bytes
    // are skipped, so the byte that broke it is examined afresh; valid has to be at least 1 for
    // the loop to advance.
    if (sequence.length == 0 || sequence.valid != sequence.length) {
      out.append("%EF%BF%BD");
      i += sequence.valid;
      continue;
    }
    // Each byte of a good sequence gets its own escape, so U+00E9, stored as C3 A9, becomes
    // "%C3%A9".
    for (std::size_t k = 0; k < sequence.length; ++k)
      append_escape(out, static_cast<unsigned char>(in[i + k]));
    i += sequence.length;
  }
}

}  // namespace oriel::url
