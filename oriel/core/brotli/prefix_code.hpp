#pragma once
// Prefix (Huffman) codes: reading their description from the stream, building lookup tables,
// and decoding symbols with them.
//
// A table is a root of 256 entries indexed by the next 8 bits of the stream, followed by
// second-level tables for longer codes. An entry holds the code length in its low byte and the
// symbol in its high half. A root entry whose length exceeds 8 points instead to a second-level
// table: its high half is that table's offset from the root, its low byte 8 plus the number of
// bits that index the second level. Second-level entries hold the full code length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "brotli/bit_reader.hpp"
#include "brotli/error.hpp"

namespace oriel::brotli {

inline constexpr unsigned kRootBits = 8;
inline constexpr unsigned kMaxCodeLength = 15;

using CodeEntry = std::uint32_t;

// Decodes one symbol. The reader must hold at least 15 bits.
inline std::uint32_t decode_symbol(const CodeEntry* table, BitReader& br) {
  const std::uint64_t bits = br.bits();
  CodeEntry e = table[bits & 0xff];
  if ((e & 0xff) > kRootBits) [[unlikely]] {
    const unsigned sub_bits = (e & 0xff) - kRootBits;
    e = table[(e >> 16) + ((bits >> kRootBits) & ((1u << sub_bits) - 1))];
  }
  br.drop(e & 0xff);
  return e >> 16;
}

// Refills as needed, then decodes one symbol.
inline std::uint32_t read_symbol(const CodeEntry* table, BitReader& br) {
  br.ensure(kMaxCodeLength);
  return decode_symbol(table, br);
}

// Reads one prefix code over an alphabet of `alphabet_size` symbols and appends its table to
// `storage`; returns the table's offset in `storage`. Throws DecodeError when the description is
// malformed.
std::size_t read_prefix_code(BitReader& br, std::uint32_t alphabet_size, std::vector<CodeEntry>& storage);

}  // namespace oriel::brotli
