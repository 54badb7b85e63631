#pragma once
// Static dictionary references: a word of the dictionary, changed by one of the 121 transforms.
#include <cstddef>
#include <cstdint>

namespace oriel::brotli {

// The longest text a transform can make of a word.
inline constexpr std::size_t kMaxTransformedLength = 24 + 2 * 8;

// Writes the dictionary word `word_index` of `length` bytes, transformed by `transform`, to dst
// (which must have room for kMaxTransformedLength bytes) and returns the number of bytes
// written. The caller checks that length, word_index and transform are in range.
std::size_t write_dictionary_word(std::uint8_t* dst, int length, std::uint32_t word_index,
                                  int transform);

}  // namespace oriel::brotli
