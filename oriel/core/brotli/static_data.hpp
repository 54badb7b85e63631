#pragma once
// Tables that the decoder shares with every Brotli implementation: the static dictionary, the
// word transforms and the literal context lookup. They are not kept in the repository: the build
// writes them from the build machine's Brotli library (see generate_static_data.py).
#include <cstddef>
#include <cstdint>

namespace oriel::brotli::data {

inline constexpr std::size_t kDictionarySize = 122784;
inline constexpr int kMinWordLength = 4;
inline constexpr int kMaxWordLength = 24;
inline constexpr int kTransformCount = 121;
inline constexpr int kMaxAffixLength = 8;

// The dictionary's words, grouped by length; words of length n start at kWordOffsets[n] and
// there are 1 << kWordIndexBits[n] of them (n in kMinWordLength..kMaxWordLength).
extern const std::uint8_t kDictionary[kDictionarySize];
extern const std::uint32_t kWordOffsets[kMaxWordLength + 1];
extern const std::uint8_t kWordIndexBits[kMaxWordLength + 1];

// What a transform does to the word between its prefix and suffix.
enum class WordChange : std::uint8_t {
  identity,
  omit_last,        // drop `amount` bytes from the end
  omit_first,       // drop `amount` bytes from the start
  uppercase_first,  // upper-case the first character
  uppercase_all,    // upper-case every character
};

struct Transform {
  std::uint8_t prefix_length;
  std::uint8_t suffix_length;
  WordChange change;
  std::uint8_t amount;
  char prefix[kMaxAffixLength];
  char suffix[kMaxAffixLength];
};

extern const Transform kTransforms[kTransformCount];

// Literal context lookup: for context mode m (0 LSB6, 1 MSB6, 2 UTF8, 3 signed), the context id
// of a literal is kContextLookup[m * 512 + p1] | kContextLookup[m * 512 + 256 + p2], where p1 and
// p2 are the last and the second-to-last bytes written.
extern const std::uint8_t kContextLookup[4 * 512];

}  // namespace oriel::brotli::data
