#pragma once
// Counts of block types and trees, and the context maps that pick a prefix code for each
// (block type, context) pair.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "brotli/bit_reader.hpp"
#include "brotli/prefix_code.hpp"

namespace oriel::brotli {

// Reads a count of 1 to 256 (a number of block types or of trees).
inline unsigned read_count(BitReader& br) {
  if (br.read(1) == 0) return 1;
  const unsigned n = br.read(3);
  if (n == 0) return 2;
  return (1u << n) + br.read(n) + 1;
}

// Reads the number of trees and a context map of `size` entries into `map`; every entry is below
// the returned number of trees. `scratch` holds the map's own prefix code while it is read.
unsigned read_context_map(BitReader& br, std::size_t size, std::vector<std::uint8_t>& map,
                          CodeStorage& scratch);

}  // namespace oriel::brotli
