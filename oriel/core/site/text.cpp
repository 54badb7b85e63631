#include "site/text.hpp"

#include <cstdint>
#include <cstring>

namespace oriel::site {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// The UTF-8 sequence led by the non-ASCII byte bytes[i]: how long it should be and how many of
// its bytes are well-formed, lead included. A byte that cannot lead has length 0.
struct Sequence {
  std::size_t length = 0;
  std::size_t valid = 0;
};

Sequence sequence_at(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;  // no overlong forms
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;  // no overlong forms
    if (lead == 0xF4) upper = 0x8F;  // nothing past U+10FFFF
  } else {
    return {};
  }
  // Continuation bytes count while they fit; the first that does not fit ends the sequence.
  std::size_t seen = 0;
  while (seen < needed && i + 1 + seen < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i + 1 + seen]);
    if (c < lower || c > upper) break;
    lower = 0x80;
    upper = 0xBF;
    ++seen;
  }
  return {needed + 1, seen + 1};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII, the common case, eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Sequence sequence = sequence_at(bytes, i);
    if (sequence.length == 0 || sequence.valid != sequence.length) return false;
    i += sequence.length;
  }
  return true;
}

std::string utf8_with_replacements(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i];
      ++i;
      continue;
    }
    const Sequence sequence = sequence_at(bytes, i);
    if (sequence.length == 0) {
      out += kReplacement;
      ++i;
    } else if (sequence.valid == sequence.length) {
      out.append(bytes.substr(i, sequence.length));
      i += sequence.length;
    } else {
      // A broken sequence becomes one replacement; the byte that broke it starts afresh.
      out += kReplacement;
      i += sequence.valid;
    }
  }
  return out;
}

}  // namespace oriel::site
