/*
 * Decodes percent-escapes and checks or repairs UTF-8. Both UTF-8 functions walk the bytes from
 * the front, handle ASCII themselves and leave each other byte to utf8_sequence_at, whose result
 * tells them whether to accept the sequence and how far to move. As they share that one decision,
 * they agree on what is well-formed. No state is kept between calls.
 */
#include "text/encoding.hpp"

#include <cstdint>
#include <cstring>

namespace oriel::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// Works in a single pass, so "%2541" becomes "%41" and is not decoded again. What `out` already
// holds is kept. `in` must not be a view into `out`, since growing the string may move its
// storage.
void append_percent_decoded(std::string& out, std::string_view in) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex_digit(in[i + 1]) &&
        is_ascii_hex_digit(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  append_percent_decoded(out, in);
  return out;
}

// `i` must be inside `bytes`. The bounds `lower` and `upper` are narrowed for the first
// continuation byte alone and go back to 0x80 to 0xBF after it. E2 82 41 gives length 3 and valid
// 2, as 0x41 does not fit; input that ends too early also gives valid below length.
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t i) {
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

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII, the common case, eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      // memcpy reads the word without needing alignment, and testing the top bit of all eight
      // bytes gives the same answer in either byte order.
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    // The loop above may have consumed the last byte, so the end is checked again before indexing.
    if (i >= bytes.size()) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
    if (sequence.length == 0 || sequence.valid != sequence.length) return false;
    i += sequence.length;
  }
  return true;
}

std::string utf8_with_replacements(std::string_view bytes) {
  std::string out;
  // A starting size, not a limit: one bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i];
      ++i;
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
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

}  // namespace oriel::text
