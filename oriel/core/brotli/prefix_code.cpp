#include "brotli/prefix_code.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace oriel::brotli {
namespace {

constexpr unsigned kMaxAlphabet = 1024;
constexpr unsigned kCodeLengthCodes = 18;
constexpr unsigned kRepeatPrevious = 16;
constexpr unsigned kInitialRepeatedLength = 8;

// The order in which the code length code's own lengths are stored.
constexpr std::array<std::uint8_t, kCodeLengthCodes> kCodeLengthOrder = {
    1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15};

constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
  std::array<std::uint8_t, 256> r{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = 0;
    for (unsigned b = 0; b < 8; ++b) v |= ((i >> b) & 1u) << (7 - b);
    r[i] = static_cast<std::uint8_t>(v);
  }
  return r;
}();

// Codes are sent most significant bit first into a stream read from the least significant end,
// so tables are indexed by the reversed code.
unsigned reverse_bits(unsigned code, unsigned length) {
  const unsigned r16 =
      (unsigned{kReversedBytes[code & 0xff]} << 8) | kReversedBytes[(code >> 8) & 0xff];
  return r16 >> (16 - length);
}

CodeEntry make_entry(unsigned length, unsigned value) {
  return (static_cast<CodeEntry>(value) << 16) | length;
}

// Fills the 256-entry root table with the codes of length 1..kRootBits of a complete canonical
// code: count[n] symbols have length n and `sorted` lists the symbols by length, then by value.
// The codes are laid out in a table as wide as the longest of them, then the table is doubled
// until it reaches the root's size. Returns the number of symbols placed; `code` becomes the
// first canonical code of length kRootBits + 1.
std::size_t fill_root(CodeEntry* root, const std::uint16_t* count, const std::uint16_t* sorted,
                      unsigned& code) {
  unsigned longest = kMaxCodeLength;
  while (longest > 1 && count[longest] == 0) --longest;
  const unsigned width = 1u << std::min(longest, kRootBits);
  code = 0;
  std::size_t k = 0;
  for (unsigned length = 1; length <= kRootBits; ++length, code <<= 1) {
    for (unsigned n = count[length]; n > 0; --n, ++code) {
      const CodeEntry e = make_entry(length, sorted[k++]);
      for (unsigned i = reverse_bits(code, length); i < width; i += 1u << length) root[i] = e;
    }
  }
  for (unsigned filled = width; filled < (1u << kRootBits); filled *= 2)
    std::copy_n(root, filled, root + filled);
  return k;
}

// Appends the table of a complete canonical code (see fill_root) and returns its offset.
std::size_t build_table(CodeStorage& storage, const std::uint16_t* count,
                        const std::uint16_t* sorted) {
  constexpr unsigned root_size = 1u << kRootBits;
  const std::size_t base = storage.extend(root_size);
  unsigned code = 0;
  std::size_t k = fill_root(storage.data() + base, count, sorted, code);

  // Longer codes share second-level tables by their first kRootBits bits. Each table is as small
  // as the codes with its prefix allow; a complete code fills it exactly.
  std::array<int, kMaxCodeLength + 1> left{};
  for (unsigned n = kRootBits + 1; n <= kMaxCodeLength; ++n) left[n] = count[n];
  unsigned current_prefix = root_size;  // none yet
  std::size_t table_start = 0;
  unsigned table_bits = 0;
  for (unsigned length = kRootBits + 1; length <= kMaxCodeLength; ++length, code <<= 1) {
    for (unsigned n = count[length]; n > 0; --n, ++code) {
      const unsigned reversed = reverse_bits(code, length);
      const unsigned prefix = reversed & (root_size - 1);
      if (prefix != current_prefix) {
        table_bits = length - kRootBits;
        int space = 1 << table_bits;
        while (kRootBits + table_bits < kMaxCodeLength) {
          space -= left[kRootBits + table_bits];
          if (space <= 0) break;
          ++table_bits;
          space <<= 1;
        }
        current_prefix = prefix;
        table_start = storage.extend(std::size_t{1} << table_bits);
        storage.data()[base + prefix] =
            make_entry(kRootBits + table_bits, static_cast<unsigned>(table_start - base));
      }
      const CodeEntry e = make_entry(length, sorted[k++]);
      CodeEntry* table = storage.data() + table_start;
      const unsigned end = 1u << table_bits;
      for (unsigned i = reversed >> kRootBits; i < end; i += 1u << (length - kRootBits))
        table[i] = e;
      --left[length];
    }
  }
  return base;
}

// A code of a single symbol: it takes no bits at all.
void fill_single(CodeEntry* root, unsigned symbol) {
  std::fill_n(root, 1u << kRootBits, make_entry(0, symbol));
}

std::size_t build_single(CodeStorage& storage, unsigned symbol) {
  const std::size_t base = storage.extend(1u << kRootBits);
  fill_single(storage.data() + base, symbol);
  return base;
}

// The code length code's lengths use a fixed variable-length code of 2 to 4 bits; `bits` holds
// at least the next 4 bits of the stream. Returns the length and sets `used` to the bits taken.
unsigned code_length_code_length(unsigned bits, unsigned& used) {
  switch (bits & 3) {
    case 0:
      used = 2;
      return 0;
    case 1:
      used = 2;
      return 4;
    case 2:
      used = 2;
      return 3;
    default:
      if ((bits & 4) == 0) {
        used = 3;
        return 2;
      }
      used = 4;
      return (bits & 8) == 0 ? 1 : 5;
  }
}

std::size_t read_simple(BitReader& br, std::uint32_t alphabet_size, CodeStorage& storage) {
  const unsigned count = br.read(2) + 1;
  const unsigned symbol_bits = std::bit_width(alphabet_size - 1);
  std::array<std::uint16_t, 4> symbols{};
  for (unsigned i = 0; i < count; ++i) {
    const std::uint32_t s = br.read(symbol_bits);
    if (s >= alphabet_size) fail();
    for (unsigned j = 0; j < i; ++j) {
      if (symbols[j] == s) fail();
    }
    symbols[i] = static_cast<std::uint16_t>(s);
  }
  std::array<std::uint16_t, kMaxCodeLength + 1> lengths_count{};
  switch (count) {
    case 1:
      return build_single(storage, symbols[0]);
    case 2:
      // Two codes of length 1, in symbol order.
      std::sort(symbols.begin(), symbols.begin() + 2);
      lengths_count[1] = 2;
      break;
    case 3:
      // The first symbol listed gets length 1, the other two length 2.
      std::sort(symbols.begin() + 1, symbols.begin() + 3);
      lengths_count[1] = 1;
      lengths_count[2] = 2;
      break;
    default:
      if (br.read(1) == 0) {
        std::sort(symbols.begin(), symbols.end());
        lengths_count[2] = 4;
      } else {
        // Lengths 1, 2, 3, 3 in the order listed.
        std::sort(symbols.begin() + 2, symbols.end());
        lengths_count[1] = 1;
        lengths_count[2] = 1;
        lengths_count[3] = 2;
      }
      break;
  }
  return build_table(storage, lengths_count.data(), symbols.data());
}

std::size_t read_complex(BitReader& br, unsigned skip, std::uint32_t alphabet_size,
                         CodeStorage& storage) {
  // The code length code: 18 symbols whose lengths (0..5) are sent in a fixed order.
  std::array<std::uint8_t, kCodeLengthCodes> cl_lengths{};
  std::array<std::uint16_t, kMaxCodeLength + 1> cl_count{};
  int space = 32;
  unsigned codes = 0;
  for (unsigned i = skip; i < kCodeLengthCodes; ++i) {
    br.ensure(4);
    unsigned used = 0;
    const unsigned v = code_length_code_length(static_cast<unsigned>(br.bits()), used);
    br.drop(used);
    cl_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(v);
    if (v != 0) {
      space -= 32 >> v;
      ++codes;
      ++cl_count[v];
      if (space <= 0) break;
    }
  }
  if (!(codes == 1 || space == 0)) fail();

  std::array<CodeEntry, 1u << kRootBits> cl_table;
  if (codes == 1) {
    const auto only =
        std::find_if(cl_lengths.begin(), cl_lengths.end(), [](std::uint8_t n) { return n != 0; });
    fill_single(cl_table.data(), static_cast<unsigned>(only - cl_lengths.begin()));
  } else {
    std::array<std::uint16_t, kMaxCodeLength + 2> offset{};
    for (unsigned n = 1; n <= kMaxCodeLength; ++n)
      offset[n + 1] = static_cast<std::uint16_t>(offset[n] + cl_count[n]);
    std::array<std::uint16_t, kCodeLengthCodes> sorted{};
    for (unsigned s = 0; s < kCodeLengthCodes; ++s) {
      if (cl_lengths[s] != 0) sorted[offset[cl_lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    unsigned code = 0;
    fill_root(cl_table.data(), cl_count.data(), sorted.data(), code);
  }

  // The symbols' code lengths, with runs of the previous non-zero length or of zeros. Symbols
  // come in increasing order, so collecting them per length sorts them as the table needs.
  std::array<std::array<std::uint16_t, kMaxAlphabet>, kMaxCodeLength + 1> by_length;
  std::array<std::uint16_t, kMaxCodeLength + 1> count{};
  unsigned symbol = 0;
  unsigned previous = kInitialRepeatedLength;
  unsigned repeat = 0;
  unsigned repeat_length = 0;
  space = 32768;
  while (symbol < alphabet_size && space > 0) {
    br.ensure(8);
    const unsigned code = decode_symbol(cl_table.data(), br);
    if (code < kRepeatPrevious) {
      repeat = 0;
      if (code != 0) {
        by_length[code][count[code]++] = static_cast<std::uint16_t>(symbol);
        previous = code;
        space -= 32768 >> code;
      }
      ++symbol;
      continue;
    }
    // 16 repeats the previous non-zero length, 17 repeats zeros.
    const unsigned extra_bits = code == kRepeatPrevious ? 2 : 3;
    const unsigned new_length = code == kRepeatPrevious ? previous : 0;
    const unsigned extra = br.read(extra_bits);
    if (repeat_length != new_length) {
      repeat = 0;
      repeat_length = new_length;
    }
    // Consecutive repeat codes extend the previous run rather than adding to it.
    const unsigned old_repeat = repeat;
    if (repeat > 0) repeat = (repeat - 2) << extra_bits;
    repeat += extra + 3;
    const unsigned n = repeat - old_repeat;
    if (symbol + n > alphabet_size) fail();
    if (repeat_length != 0) {
      std::uint16_t* list = by_length[repeat_length].data() + count[repeat_length];
      for (unsigned i = 0; i < n; ++i) list[i] = static_cast<std::uint16_t>(symbol + i);
      count[repeat_length] = static_cast<std::uint16_t>(count[repeat_length] + n);
      space -= static_cast<int>(n << (15 - repeat_length));
    }
    symbol += n;
  }
  if (space != 0) fail();

  std::array<std::uint16_t, kMaxAlphabet> sorted;
  std::size_t k = 0;
  for (unsigned n = 1; n <= kMaxCodeLength; ++n) {
    std::copy_n(by_length[n].data(), count[n], sorted.data() + k);
    k += count[n];
  }
  return build_table(storage, count.data(), sorted.data());
}

}  // namespace

std::size_t read_prefix_code(BitReader& br, std::uint32_t alphabet_size, CodeStorage& storage) {
  const unsigned kind = br.read(2);
  if (kind == 1) return read_simple(br, alphabet_size, storage);
  return read_complex(br, kind, alphabet_size, storage);
}

}  // namespace oriel::brotli
