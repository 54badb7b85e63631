#pragma once
// Reads a Brotli stream's bits, least significant bit of each byte first.
//
// The reader never stops on its own: past the end of the stream it supplies zero bits and counts
// them, so the hot loops need no end-of-input checks. overran() tells whether any of those
// invented bits were consumed, which makes the stream truncated; callers check it at block
// boundaries and before accepting the stream.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace oriel::brotli {

class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : next_(data), end_(data + size) {}

  // Makes at least 56 bits available.
  void refill() {
    if (end_ - next_ >= 8) [[likely]] {
      std::uint64_t word;
      std::memcpy(&word, next_, 8);
      if constexpr (std::endian::native == std::endian::big) word = byteswap(word);
      // Whole bytes only: the bits above count_ repeat the bytes that the next refill loads.
      acc_ |= word << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
    } else {
      refill_tail();
    }
  }

  // Makes at least n (at most 56) bits available.
  void ensure(unsigned n) {
    if (count_ < n) refill();
  }

  std::uint64_t bits() const { return acc_; }
  void drop(unsigned n) {
    acc_ >>= n;
    count_ -= n;
  }

  // Reads n bits (n <= 32), refilling as needed.
  std::uint32_t read(unsigned n) {
    ensure(n);
    const auto value = static_cast<std::uint32_t>(acc_ & ((std::uint64_t{1} << n) - 1));
    drop(n);
    return value;
  }

  // True once a bit beyond the end of the stream has been consumed.
  bool overran() const { return count_ < padding_bits_; }

  // Skips to the next byte boundary; false unless the skipped bits are all zero.
  bool align_to_byte() {
    const unsigned n = count_ & 7;
    if (n == 0) return true;
    const bool zero = (acc_ & ((1u << n) - 1)) == 0;
    drop(n);
    return zero;
  }

  // Whole bytes of the stream not yet consumed. Only meaningful at a byte boundary.
  std::size_t bytes_left() const {
    if (overran()) return 0;
    return (count_ - padding_bits_) / 8 + static_cast<std::size_t>(end_ - next_);
  }

  // Copies the next n bytes to dst (or skips them when dst is null). Requires a byte boundary
  // and n <= bytes_left().
  void take_bytes(std::uint8_t* dst, std::size_t n) {
    while (n > 0 && count_ >= 8) {
      if (dst) *dst++ = static_cast<std::uint8_t>(acc_);
      drop(8);
      --n;
    }
    if (count_ == 0) acc_ = 0;  // the bits above count_ belonged to bytes now read directly
    if (n > 0) {
      if (dst) std::memcpy(dst, next_, n);
      next_ += n;
    }
  }

 private:
  static std::uint64_t byteswap(std::uint64_t v) {
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r = (r << 8) | ((v >> (8 * i)) & 0xff);
    return r;
  }

  void refill_tail() {
    while (count_ <= 56) {
      std::uint64_t byte = 0;
      if (next_ < end_) {
        byte = *next_++;
      } else {
        padding_bits_ += 8;
      }
      acc_ |= byte << count_;
      count_ += 8;
    }
  }

  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint64_t acc_ = 0;
  unsigned count_ = 0;
  std::size_t padding_bits_ = 0;
};

}  // namespace oriel::brotli
