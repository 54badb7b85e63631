#pragma once
// Prefix (Huffman) codes: reading their description from the stream, building lookup tables,
// and decoding symbols with them.
//
// A table is a root of 256 entries indexed by the next 8 bits of the stream, followed by
// second-level tables for longer codes. An entry holds the code length in its low byte and the
// symbol in its high half. A root entry whose length exceeds 8 points instead to a second-level
// table: its high half is that table's offset from the root, its low byte 8 plus the number of
// bits that index the second level. Second-level entries hold the full code length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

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

// Where the tables of a meta-block's prefix codes live, one after another. Entries are appended
// uninitialised (every one is written when a table is built), so building costs no clearing.
class CodeStorage {
 public:
  CodeEntry* data() { return entries_.get(); }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }

  // Appends n entries and returns the offset of the first.
  std::size_t extend(std::size_t n) {
    if (size_ + n > capacity_) {
      const std::size_t capacity = std::max(size_ + n, std::max<std::size_t>(2 * capacity_, 4096));
      auto grown = std::make_unique_for_overwrite<CodeEntry[]>(capacity);
      if (size_ != 0) std::copy_n(entries_.get(), size_, grown.get());
      entries_ = std::move(grown);
      capacity_ = capacity;
    }
    const std::size_t offset = size_;
    size_ += n;
    return offset;
  }

 private:
  std::unique_ptr<CodeEntry[]> entries_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads one prefix code over an alphabet of `alphabet_size` symbols and appends its table to
// `storage`; returns the table's offset in `storage`. Throws DecodeError when the description is
// malformed.
std::size_t read_prefix_code(BitReader& br, std::uint32_t alphabet_size, CodeStorage& storage);

}  // namespace oriel::brotli
