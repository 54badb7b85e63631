#include "brotli/transform.hpp"

#include <cstring>

#include "brotli/static_data.hpp"

namespace oriel::brotli {
namespace {

// Upper-cases the character at p the way the format defines it (ASCII letters, and a fixed bit
// flip for longer UTF-8 sequences), changing no byte at or past `end`. Returns the character's
// length.
std::size_t upper_case(std::uint8_t* p, const std::uint8_t* end) {
  if (p[0] < 0xC0) {
    if (p[0] >= 'a' && p[0] <= 'z') p[0] ^= 32;
    return 1;
  }
  if (p[0] < 0xE0) {
    if (p + 1 < end) p[1] ^= 32;
    return 2;
  }
  if (p + 2 < end) p[2] ^= 5;
  return 3;
}

}  // namespace

std::size_t write_dictionary_word(std::uint8_t* dst, int length, std::uint32_t word_index,
                                  int transform) {
  const std::uint8_t* word = data::kDictionary + data::kWordOffsets[length] +
                             word_index * static_cast<std::uint32_t>(length);
  const data::Transform& t = data::kTransforms[transform];
  std::uint8_t* out = dst;
  std::memcpy(out, t.prefix, t.prefix_length);
  out += t.prefix_length;

  int n = length;
  switch (t.change) {
    case data::WordChange::omit_last:
      n = length > t.amount ? length - t.amount : 0;
      break;
    case data::WordChange::omit_first:
      word += t.amount < length ? t.amount : length;
      n = length > t.amount ? length - t.amount : 0;
      break;
    default:
      break;
  }
  std::memcpy(out, word, static_cast<std::size_t>(n));
  if (t.change == data::WordChange::uppercase_first) {
    upper_case(out, out + n);
  } else if (t.change == data::WordChange::uppercase_all) {
    for (std::uint8_t* p = out; p < out + n;) p += upper_case(p, out + n);
  }
  out += n;

  std::memcpy(out, t.suffix, t.suffix_length);
  out += t.suffix_length;
  return static_cast<std::size_t>(out - dst);
}

}  // namespace oriel::brotli
