#pragma once
// The fixed codes of the format: insert, copy and block lengths, and the command alphabet that
// pairs an insert length code with a copy length code.
#include <array>
#include <cstdint>

namespace oriel::brotli {

struct LengthCode {
  std::uint32_t base;
  std::uint8_t extra_bits;
};

// A table of length codes whose ranges follow one another from `first`.
template <std::size_t N>
constexpr std::array<LengthCode, N> length_codes(std::uint32_t first,
                                                 const std::array<std::uint8_t, N>& extra_bits) {
  std::array<LengthCode, N> codes{};
  std::uint32_t base = first;
  for (std::size_t i = 0; i < N; ++i) {
    codes[i] = {base, extra_bits[i]};
    base += std::uint32_t{1} << extra_bits[i];
  }
  return codes;
}

inline constexpr auto kInsertLengths = length_codes<24>(
    0, {0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 9, 10, 12, 14, 24});
inline constexpr auto kCopyLengths =
    length_codes<24>(2, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 9, 10, 24});
inline constexpr auto kBlockLengths = length_codes<26>(
    1, {2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 7, 8, 9, 10, 11, 12, 13, 24});

inline constexpr unsigned kCommandAlphabet = 704;
inline constexpr unsigned kBlockLengthAlphabet = 26;

// One symbol of the command alphabet, resolved.
struct Command {
  std::uint16_t insert_base;
  std::uint16_t copy_base;
  std::uint8_t insert_bits;
  std::uint8_t copy_bits;
  std::uint8_t reuses_last_distance;  // the command carries no distance: it repeats the last one
  std::uint8_t unused = 0;
};

inline constexpr std::array<Command, kCommandAlphabet> kCommands = [] {
  // The alphabet is laid out in cells of 64 symbols, each pairing 8 insert codes with 8 copy codes.
  constexpr std::uint8_t insert_start[11] = {0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
  constexpr std::uint8_t copy_start[11] = {0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};
  std::array<Command, kCommandAlphabet> commands{};
  for (unsigned symbol = 0; symbol < kCommandAlphabet; ++symbol) {
    const unsigned cell = symbol >> 6;
    const LengthCode insert = kInsertLengths[insert_start[cell] + ((symbol >> 3) & 7)];
    const LengthCode copy = kCopyLengths[copy_start[cell] + (symbol & 7)];
    commands[symbol] = {static_cast<std::uint16_t>(insert.base),
                        static_cast<std::uint16_t>(copy.base), insert.extra_bits, copy.extra_bits,
                        static_cast<std::uint8_t>(cell < 2 ? 1 : 0)};
  }
  return commands;
}();

}  // namespace oriel::brotli
