#include "brotli/decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "brotli/bit_reader.hpp"
#include "brotli/context_map.hpp"
#include "brotli/error.hpp"
#include "brotli/lengths.hpp"
#include "brotli/prefix_code.hpp"
#include "brotli/static_data.hpp"
#include "brotli/transform.hpp"

#if defined(__GNUC__)
#define ORIEL_BROTLI_INLINE [[gnu::always_inline]] inline
#else
#define ORIEL_BROTLI_INLINE inline
#endif

namespace oriel::brotli {
namespace {

constexpr std::size_t kGrowthStep = 4096;
// Bytes kept writable past the output's end, so copies may move whole 16-byte chunks and a
// dictionary word may be written before its length is known.
constexpr std::size_t kSlack = 64;
static_assert(kSlack >= kMaxTransformedLength && kSlack >= 16);
// Literal runs are decoded in pieces of at most this many bytes, so the output grows with what a
// stream actually produces and a truncated stream is noticed early.
constexpr std::size_t kLiteralPiece = 1 << 16;
constexpr std::size_t kExpectLimit = 1 << 20;
constexpr std::size_t kMaxInitialCapacity = std::size_t{64} << 20;
constexpr std::uint32_t kWindowGap = 16;
constexpr unsigned kLiteralContexts = 64;
constexpr unsigned kDistanceContexts = 4;
constexpr unsigned kShortDistanceCodes = 16;
constexpr std::uint32_t kNoSwitch = 0xffffffffu;

// One of the three block categories (literals, commands, distances): its block types and the
// codes that switch between them.
struct BlockSwitch {
  unsigned types = 1;
  unsigned current = 0;
  unsigned previous = 1;
  std::uint32_t left = kNoSwitch;  // symbols left in the current block
  std::size_t type_code = 0;       // offsets in the meta-block's code storage
  std::size_t length_code = 0;
};

std::uint32_t read_block_length(BitReader& br, const CodeEntry* code) {
  const LengthCode& c = kBlockLengths[read_symbol(code, br)];
  return c.base + br.read(c.extra_bits);
}

class Decoder {
 public:
  Decoder(std::string_view stream, std::size_t initial_capacity, std::size_t max_output)
      : br_(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()),
        max_output_(std::min(max_output, out_.max_size() - kSlack)) {
    // The initial capacity is a hint; a huge one is not worth failing over.
    out_.reserve(std::min({initial_capacity, max_output_, kMaxInitialCapacity}) + kSlack);
  }

  std::string run() {
    read_window_size();
    bool last = false;
    while (!last) last = read_meta_block();
    if (!br_.align_to_byte() || br_.overran() || br_.bytes_left() != 0) fail();
    out_.resize(pos_);
    return std::move(out_);
  }

 private:
  void read_window_size() {
    unsigned bits = 16;
    if (br_.read(1) != 0) {
      const unsigned n = br_.read(3);
      if (n != 0) {
        bits = 17 + n;
      } else {
        const unsigned m = br_.read(3);
        if (m == 1) fail();  // the large-window extension, which plain streams never use
        bits = m == 0 ? 17 : 8 + m;
      }
    }
    max_backward_ = (std::size_t{1} << bits) - kWindowGap;
  }

  // Makes room for n more bytes of output and returns where they go.
  std::uint8_t* reserve(std::size_t n) {
    if (n > max_output_ - pos_) fail();
    const std::size_t needed = pos_ + n + kSlack;
    if (needed > out_.size()) grow(needed);
    return reinterpret_cast<std::uint8_t*>(out_.data()) + pos_;
  }

  // A meta-block of `length` bytes begins: make room for it at once when that is modest, so a
  // small file takes one allocation. A claim is not trusted beyond kExpectLimit bytes.
  void expect(std::size_t length) {
    const std::size_t needed =
        std::min(pos_ + std::min(length, kExpectLimit), max_output_) + kSlack;
    if (needed > out_.size()) grow(needed);
  }

  // The output's writable size (out_.size()) grows geometrically, by at least kGrowthStep.
  void grow(std::size_t needed) {
    std::size_t grown = out_.size() + std::max(out_.size(), kGrowthStep);
    grown = std::min(grown, max_output_ + kSlack);
    out_.resize(std::max(grown, needed));
  }

  // Returns true after the stream's last meta-block.
  bool read_meta_block() {
    if (br_.overran()) fail();
    const bool last = br_.read(1) != 0;
    if (last && br_.read(1) != 0) return true;  // an empty last meta-block

    const unsigned nibbles_code = br_.read(2);
    if (nibbles_code == 3) {
      if (br_.read(1) != 0) fail();  // reserved
      const unsigned skip_bytes = br_.read(2);
      std::size_t skip = 0;
      for (unsigned i = 0; i < skip_bytes; ++i) {
        const std::uint32_t b = br_.read(8);
        if (i + 1 == skip_bytes && skip_bytes > 1 && b == 0) fail();
        skip |= std::size_t{b} << (8 * i);
      }
      if (skip_bytes > 0) ++skip;
      if (!br_.align_to_byte() || br_.bytes_left() < skip) fail();
      br_.take_bytes(nullptr, skip);
      return last;
    }

    const unsigned nibbles = nibbles_code + 4;
    std::size_t length = 0;
    for (unsigned i = 0; i < nibbles; ++i) {
      const std::uint32_t n = br_.read(4);
      if (i + 1 == nibbles && nibbles > 4 && n == 0) fail();
      length |= std::size_t{n} << (4 * i);
    }
    ++length;
    const bool uncompressed = !last && br_.read(1) != 0;
    if (uncompressed) {
      if (!br_.align_to_byte() || br_.bytes_left() < length) fail();
      br_.take_bytes(reserve(length), length);
      pos_ += length;
      return false;
    }
    expect(length);
    read_compressed(length);
    return last;
  }

  void read_block_switch_codes(BlockSwitch& s) {
    s.types = read_count(br_);
    s.current = 0;
    s.previous = 1;
    s.left = kNoSwitch;
    if (s.types < 2) return;
    s.type_code = read_prefix_code(br_, s.types + 2, codes_);
    s.length_code = read_prefix_code(br_, kBlockLengthAlphabet, codes_);
    s.left = read_block_length(br_, codes_.data() + s.length_code);
  }

  void switch_block(BlockSwitch& s) {
    const unsigned code = read_symbol(codes_.data() + s.type_code, br_);
    s.left = read_block_length(br_, codes_.data() + s.length_code);
    unsigned type = code == 0 ? s.previous : code == 1 ? s.current + 1 : code - 2;
    if (type >= s.types) type -= s.types;
    s.previous = s.current;
    s.current = type;
  }

  // Points the literal decoding state at the current literal block type.
  void select_literal_block() {
    const unsigned type = literal_.current;
    const std::uint8_t* map = literal_map_.data() + type * kLiteralContexts;
    const CodeEntry* base = codes_.data();
    literal_trivial_ = true;
    for (unsigned c = 0; c < kLiteralContexts; ++c) {
      literal_trees_[c] = base + literal_codes_[map[c]];
      literal_trivial_ = literal_trivial_ && map[c] == map[0];
    }
    context_lookup_ = data::kContextLookup + 512 * context_modes_[type];
  }

  void read_compressed(std::size_t length) {
    codes_.clear();
    read_block_switch_codes(literal_);
    read_block_switch_codes(command_);
    read_block_switch_codes(distance_);

    postfix_bits_ = br_.read(2);
    direct_codes_ = br_.read(4) << postfix_bits_;
    context_modes_.resize(literal_.types);
    for (auto& mode : context_modes_) mode = static_cast<std::uint8_t>(br_.read(2));

    const unsigned literal_trees =
        read_context_map(br_, literal_.types * kLiteralContexts, literal_map_, scratch_);
    const unsigned distance_trees =
        read_context_map(br_, distance_.types * kDistanceContexts, distance_map_, scratch_);

    const std::uint32_t distance_alphabet =
        kShortDistanceCodes + direct_codes_ + (48u << postfix_bits_);
    read_code_group(literal_codes_, literal_trees, 256);
    read_code_group(command_codes_, command_.types, kCommandAlphabet);
    read_code_group(distance_codes_, distance_trees, distance_alphabet);
    if (br_.overran()) fail();

    decode_commands(length);
  }

  void read_code_group(std::vector<std::size_t>& offsets, unsigned count, std::uint32_t alphabet) {
    offsets.resize(count);
    for (auto& offset : offsets) {
      offset = read_prefix_code(br_, alphabet, codes_);
      if (br_.overran()) fail();
    }
  }

  // The hot loops below work on a local copy of the reader: bytes are stored through pointers
  // that could alias anything, and only a reader whose address never escapes stays in registers.
  // Rarer steps use br_, synchronised around them.
  void decode_literals(std::size_t n) {
    BitReader br = br_;
    while (n > 0) {
      if (literal_.left == 0) {
        br_ = br;
        switch_block(literal_);
        br = br_;
        select_literal_block();
      }
      std::size_t piece = std::min<std::size_t>({n, literal_.left, kLiteralPiece});
      std::uint8_t* p = reserve(piece);
      std::uint8_t* const end = p + piece;
      if (literal_trivial_) {
        const CodeEntry* tree = literal_trees_[0];
        while (p < end) {
          br.ensure(kMaxCodeLength);
          *p++ = static_cast<std::uint8_t>(decode_symbol(tree, br));
        }
      } else {
        const std::uint8_t* out = reinterpret_cast<const std::uint8_t*>(out_.data());
        std::uint8_t p1 = pos_ >= 1 ? out[pos_ - 1] : 0;
        std::uint8_t p2 = pos_ >= 2 ? out[pos_ - 2] : 0;
        const std::uint8_t* lookup = context_lookup_;
        while (p < end) {
          br.ensure(kMaxCodeLength);
          const unsigned context = lookup[p1] | lookup[256 + p2];
          const auto literal =
              static_cast<std::uint8_t>(decode_symbol(literal_trees_[context], br));
          *p++ = literal;
          p2 = p1;
          p1 = literal;
        }
      }
      pos_ += piece;
      literal_.left -= static_cast<std::uint32_t>(piece);
      n -= piece;
      if (br.overran()) fail();
    }
    br_ = br;
  }

  ORIEL_BROTLI_INLINE std::uint32_t read_distance(BitReader& br, std::uint32_t copy_length,
                                                  bool& reuses_last) {
    if (distance_.left == 0) {
      br_ = br;
      switch_block(distance_);
      br = br_;
    }
    --distance_.left;
    const unsigned context = copy_length > 4 ? 3 : copy_length - 2;
    const unsigned tree = distance_map_[distance_.current * kDistanceContexts + context];
    const unsigned code = read_symbol(codes_.data() + distance_codes_[tree], br);
    if (code < kShortDistanceCodes) {
      // Codes 0..15 refer to the recent distances, possibly slightly changed.
      static constexpr std::uint8_t kRecent[16] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
      static constexpr std::int8_t kDelta[16] = {0,  0, 0,  0, -1, 1, -2, 2,
                                                 -3, 3, -1, 1, -2, 2, -3, 3};
      reuses_last = code == 0;
      const std::int64_t d = std::int64_t{recent_[kRecent[code]]} + kDelta[code];
      if (d <= 0) fail();
      return static_cast<std::uint32_t>(d);
    }
    reuses_last = false;
    if (code < kShortDistanceCodes + direct_codes_) return code - kShortDistanceCodes + 1;
    const unsigned x = code - kShortDistanceCodes - direct_codes_;
    const unsigned high = x >> postfix_bits_;
    const unsigned low = x & ((1u << postfix_bits_) - 1);
    const unsigned extra_bits = 1 + (high >> 1);
    const std::uint32_t offset = ((2 + (high & 1)) << extra_bits) - 4;
    return ((offset + br.read(extra_bits)) << postfix_bits_) + low + direct_codes_ + 1;
  }

  void decode_commands(std::size_t length) {
    literal_.current = 0;
    select_literal_block();
    BitReader br = br_;
    std::size_t left = length;
    for (;;) {
      if (br.overran()) fail();
      if (command_.left == 0) {
        br_ = br;
        switch_block(command_);
        br = br_;
      }
      --command_.left;
      const Command& c =
          kCommands[read_symbol(codes_.data() + command_codes_[command_.current], br)];
      br.ensure(c.insert_bits + c.copy_bits);
      std::size_t insert = c.insert_base;
      if (c.insert_bits != 0) insert += br.read(c.insert_bits);
      const std::uint32_t copy = c.copy_base + br.read(c.copy_bits);

      if (insert > 0) {
        if (insert > left) fail();
        br_ = br;
        decode_literals(insert);
        br = br_;
        left -= insert;
        if (left == 0) break;  // the meta-block ends here; the copy length is unused
      }

      bool reuses_last = true;
      const std::uint32_t distance =
          c.reuses_last_distance ? recent_[0] : read_distance(br, copy, reuses_last);
      const std::size_t max_distance = std::min(pos_, max_backward_);
      if (distance > max_distance) {
        // Beyond the window: a word of the static dictionary.
        if (copy < static_cast<std::uint32_t>(data::kMinWordLength) ||
            copy > static_cast<std::uint32_t>(data::kMaxWordLength)) {
          fail();
        }
        const std::size_t address = distance - max_distance - 1;
        const unsigned index_bits = data::kWordIndexBits[copy];
        const std::size_t transform = address >> index_bits;
        if (transform >= static_cast<std::size_t>(data::kTransformCount)) fail();
        std::uint8_t* dst = reserve(0);  // the slack holds any transformed word
        const std::size_t n =
            write_dictionary_word(dst, static_cast<int>(copy),
                                  static_cast<std::uint32_t>(address & ((1u << index_bits) - 1)),
                                  static_cast<int>(transform));
        if (n > left || n > max_output_ - pos_) fail();
        pos_ += n;
        left -= n;
      } else {
        if (copy > left) fail();
        if (!reuses_last) {
          recent_[3] = recent_[2];
          recent_[2] = recent_[1];
          recent_[1] = recent_[0];
          recent_[0] = distance;
        }
        copy_back(reserve(copy), distance, copy);
        pos_ += copy;
        left -= copy;
      }
      if (left == 0) break;
    }
    br_ = br;
  }

  // Copies `length` bytes from `distance` bytes back; may write up to kSlack bytes past the end.
  ORIEL_BROTLI_INLINE static void copy_back(std::uint8_t* dst, std::size_t distance,
                                            std::size_t length) {
    const std::uint8_t* src = dst - distance;
    if (distance >= 16) {
      // Whole 16-byte chunks: each reads only bytes written before it.
      std::memcpy(dst, src, 16);
      for (std::size_t i = 16; i < length; i += 16) std::memcpy(dst + i, src + i, 16);
    } else if (distance >= 8) {
      for (std::size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
  }

  BitReader br_;
  std::string out_;
  std::size_t pos_ = 0;
  std::size_t max_output_;
  std::size_t max_backward_ = 0;
  std::array<std::uint32_t, 4> recent_ = {4, 11, 15, 16};  // most recent distance first

  // The current meta-block.
  BlockSwitch literal_, command_, distance_;
  unsigned postfix_bits_ = 0;
  unsigned direct_codes_ = 0;
  std::vector<std::uint8_t> context_modes_;
  std::vector<std::uint8_t> literal_map_;
  std::vector<std::uint8_t> distance_map_;
  CodeStorage codes_;    // every prefix code of the meta-block
  CodeStorage scratch_;  // a context map's own code
  std::vector<std::size_t> literal_codes_, command_codes_, distance_codes_;

  // Literal decoding for the current literal block type.
  std::array<const CodeEntry*, kLiteralContexts> literal_trees_{};
  const std::uint8_t* context_lookup_ = nullptr;
  bool literal_trivial_ = true;
};

}  // namespace

std::optional<std::string> decompress(std::string_view stream, std::size_t initial_capacity,
                                      std::size_t max_output) {
  try {
    Decoder decoder(stream, initial_capacity, max_output);
    return decoder.run();
  } catch (const DecodeError&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

}  // namespace oriel::brotli
