// The Brotli decoder against the system's Brotli library: streams the library's encoder makes
// must come back byte for byte, and on damaged or hand-made streams our verdict and output must
// be the reference decoder's. Builds without the library (the Windows build) decode fixed
// vectors that the build machine's encoder made, and the hand-made streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "brotli/decoder.hpp"
#if LUMIVAR_BROTLI_REFERENCE
#include "brotli_reference.hpp"
#endif

namespace {

using oriel::brotli::decompress;

// Checks decompress in three ways: on stored streams with known plain text, side by side with the
// Brotli library where that is compiled in, and on streams written bit by bit. With the library,
// generated inputs go through its encoder and back, while damaged and very short streams go to
// both decoders through expect_same_as_reference. BitWriter assembles the hand-made streams, and a
// table states the result for each, so they are checked with or without the library. Generated
// inputs and random damage use fixed seeds, so a failing case can be repeated. A stored vector
// keeps its plain text as a unit and a repeat count.
struct Vector {
  const char* name;
  std::string_view plain;
  std::size_t repeat;
  std::string_view stream;

  std::string expected() const {
    std::string out;
    out.reserve(plain.size() * repeat);
    for (std::size_t i = 0; i < repeat; ++i) out += plain;
    return out;
  }
};

// The included text must list initialisers in the field order of Vector. A compressed stream can
// contain zero bytes, so its view needs an explicit length; a view made from a plain C string
// would end at the first zero.
const Vector kVectors[] = {
#include LUMIVAR_BROTLI_VECTORS
};

// Throws on an unknown name, so a renamed vector fails the test that asks for it. The comparison
// is by content, because one side is a string_view.
const Vector& vector_named(std::string_view name) {
  for (const auto& v : kVectors) {
    if (v.name == name) return v;
  }
  throw std::out_of_range(std::string(name));
}

TEST(BrotliDecoder, DecodesTheBuildMachinesEncoderOutput) {
  for (const auto& v : kVectors) {
    // The second argument is an initial output capacity. The compressed size is usually less than
    // the output needs, so the result has to grow beyond it.
    const auto out = decompress(v.stream, v.stream.size());
    ASSERT_TRUE(out.has_value()) << v.name;
    EXPECT_TRUE(*out == v.expected()) << v.name;
    // Any byte after the stream makes it malformed.
    EXPECT_FALSE(decompress(std::string(v.stream) + '\0').has_value()) << v.name;
    // Without its last byte the stream is incomplete and must be refused, not returned as partial
    // output.
    EXPECT_FALSE(decompress(v.stream.substr(0, v.stream.size() - 1)).has_value()) << v.name;
  }
}

#if LUMIVAR_BROTLI_REFERENCE
using namespace oriel::brotli::testing;

struct Input {
  std::string name;
  std::string data;
};

std::string repetitive(std::size_t size) {
  std::string out;
  const std::string pattern = "abcabcabd-0123456789-";
  while (out.size() < size) {
    out += pattern;
    out.append(out.size() % 7, 'z');
  }
  out.resize(size);
  return out;
}

std::string markup(std::size_t size) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) {
    out += "<div class=\"card item-" + std::to_string(i % 17) + "\"><a href=\"/docs/page" +
           std::to_string(i) +
           ".html\">The Example Page</a></div>\n  .card { margin: 0 auto; padding: 4px; }\n"
           "function greet(name) { return `Hello, ${name}!`; }\n\xc3\xa9t\xc3\xa9 \xe2\x82\xac\n";
  }
  // The cut can fall inside a tag or a multi-byte UTF-8 character, which is fine because the
  // compressor sees only bytes.
  out.resize(size);
  return out;
}

// Several megabytes with matches far back in a large window: text, then random bytes, then
// both again with small changes.
std::string far_repeats() {
  // 1,800,000 bytes in all. The second copy therefore finds its matches at a distance of
  // 1,800,000, and the random part can be compressed only through those matches.
  std::string first = english_text(1200000, 3) + random_bytes(600000, 5);
  std::string out = first;
  // Runs after out has taken its copy, so only the second copy differs. The step changes 181
  // bytes, at 0, 9973 and so on up to 1,795,140, and leaves runs of 9972 equal bytes between them.
  for (std::size_t i = 0; i < first.size(); i += 9973)
    first[i] = static_cast<char>(first[i] ^ 0x20);
  out += first;
  out += english_text(400000, 9);
  return out;
}

// A failed ASSERT here leaves only this helper, so a caller's loop goes on to its next stream. The
// verdicts are compared first, which means that actual holds a value whenever expected does. The
// outputs are compared inside ASSERT_TRUE so that a mismatch prints the context and not the whole
// data.
void expect_same_as_reference(std::string_view stream, const std::string& context) {
  const auto expected = reference_decompress(stream);
  const auto actual = decompress(stream);
  ASSERT_EQ(expected.has_value(), actual.has_value()) << context;
  if (expected) {
    ASSERT_TRUE(*expected == *actual) << context;
  }
}

TEST(BrotliDecoder, RoundTripsEveryQualityAndWindow) {
  const std::vector<Input> inputs = {
      {"empty", ""},
      {"one byte", "x"},
      {"text", english_text(40000)},
      {"random", random_bytes(12000)},
      {"repetitive", repetitive(40000)},
      {"markup", markup(20000)},
  };
  for (const auto& input : inputs) {
    for (int quality = 0; quality <= 11; ++quality) {
      // 10 and 24 are the smallest and largest windows of the standard format. A 10-bit window
      // reaches back only 1008 bytes, so the 40,000-byte inputs pass through it many times.
      for (int lgwin : {10, 16, 22, 24}) {
        const auto mode = input.name == "text" ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
        // If the encoder fails, this is an empty string. The decoder refuses empty input, so such
        // a failure shows up in the check below even for the input that is itself empty.
        const std::string stream = reference_compress(input.data, quality, lgwin, mode);
        const auto out = decompress(stream, stream.size());
        ASSERT_TRUE(out.has_value()) << input.name << " q" << quality << " w" << lgwin;
        ASSERT_TRUE(*out == input.data) << input.name << " q" << quality << " w" << lgwin;
      }
    }
  }
}

TEST(BrotliDecoder, RoundTripsSeveralMegabytes) {
  const std::string data = far_repeats();
  for (int quality : {0, 1, 3, 5, 7}) {
    // Both windows are larger than the 4,000,000 bytes of data, so the matches at distance
    // 1,800,000 stay within reach.
    for (int lgwin : {22, 24}) {
      const std::string stream = reference_compress(data, quality, lgwin);
      const auto out = decompress(stream, stream.size());
      ASSERT_TRUE(out.has_value()) << "q" << quality << " w" << lgwin;
      ASSERT_TRUE(*out == data) << "q" << quality << " w" << lgwin;
    }
  }
}

TEST(BrotliDecoder, OutputDoesNotDependOnInitialCapacity) {
  const std::string data = english_text(30000);
  const std::string stream = reference_compress(data, 9, 18);
  // Covers no capacity, too little, exactly enough and three times the need. Capacity is a hint
  // for allocation and must change neither the verdict nor the length of the output.
  for (std::size_t capacity :
       {std::size_t{0}, std::size_t{1}, stream.size(), data.size(), data.size() * 3}) {
    const auto out = decompress(stream, capacity);
    ASSERT_TRUE(out.has_value()) << capacity;
    EXPECT_TRUE(*out == data) << capacity;
  }
}

// Streams of the library's encoder over a variety of content, small enough to damage
// exhaustively.
std::vector<std::string> damage_subjects() {
  // The five subjects vary quality, window and content, since the encoder lays out its streams
  // differently for each. Every added subject costs one decode per prefix and about 2,000 bit
  // flips, in both decoders.
  return {
      reference_compress(english_text(3000, 21), 11, 22, BROTLI_MODE_TEXT),
      reference_compress(markup(2500), 5, 16),
      reference_compress(random_bytes(300, 4), 9, 10),
      reference_compress(repetitive(5000), 2, 12),
      reference_compress(english_text(900, 8) + random_bytes(200, 2), 11, 24),
  };
}

TEST(BrotliDecoder, TruncatedStreamsAreRefusedLikeTheReference) {
  for (const std::string& stream : damage_subjects()) {
    for (std::size_t n = 0; n < stream.size(); ++n) {
      // Stated apart from the comparison below, so that the test fails even if both decoders
      // accept a prefix. The loop starts at the empty prefix and stops one byte short of the full
      // stream.
      ASSERT_FALSE(decompress(std::string_view(stream).substr(0, n)).has_value()) << "prefix " << n;
      expect_same_as_reference(std::string_view(stream).substr(0, n),
                               "prefix " + std::to_string(n));
    }
  }
}

TEST(BrotliDecoder, BitFlipsGetTheReferenceVerdict) {
  std::mt19937 rng(1);
  for (const std::string& stream : damage_subjects()) {
    // Every bit of the first 64 bytes (headers and prefix codes), then a sample of the rest.
    const std::size_t exhaustive = std::min<std::size_t>(stream.size(), 64) * 8;
    for (std::size_t i = 0; i < exhaustive + 1500; ++i) {
      // Later picks may repeat or fall in the first 64 bytes again. The generator is shared by all
      // subjects, so changing one subject changes the bits picked for those after it.
      const std::size_t bit = i < exhaustive ? i : rng() % (stream.size() * 8);
      std::string damaged = stream;
      // Bit 19, for example, is in byte 2 under the mask 1 << 3. The copy is fresh each time, so
      // exactly one bit differs. A flip can leave a valid stream with other content, which is why
      // only agreement is asked for, not refusal.
      damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
      expect_same_as_reference(damaged, "bit " + std::to_string(bit));
    }
  }
}

TEST(BrotliDecoder, EveryStreamOfOneOrTwoBytesGetsTheReferenceVerdict) {
  for (unsigned a = 0; a < 256; ++a) {
    const std::string one(1, static_cast<char>(a));
    expect_same_as_reference(one, "byte " + std::to_string(a));
    for (unsigned b = 0; b < 256; ++b) {
      const std::string two = one + static_cast<char>(b);
      expect_same_as_reference(two, "bytes " + std::to_string(a) + " " + std::to_string(b));
    }
  }
}

#endif  // LUMIVAR_BROTLI_REFERENCE

// Writes a stream bit by bit, least significant bit first, for hand-made edge cases.
class BitWriter {
 public:
  // used_ counts the bits taken in the last byte, and 0 means that the next bit opens a new one.
  // On a new writer, bits(5, 3) gives the byte 5 with used_ at 3, and bits(1, 1) then makes it 13.
  // n must not exceed 32, the width of value.
  BitWriter& bits(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (used_ == 0) out_.push_back('\0');
      out_.back() = static_cast<char>(out_.back() | (((value >> i) & 1u) << used_));
      used_ = (used_ + 1) % 8;
    }
    return *this;
  }
  // The rest of the current byte stays zero, as the format requires of padding. On a byte boundary
  // this adds nothing.
  BitWriter& align() {
    used_ = 0;
    return *this;
  }
  BitWriter& bytes(std::string_view s) {
    align();
    out_ += s;
    return *this;
  }
  // A header for a meta-block that is not the last: MLEN with four nibbles.
  BitWriter& meta_block_header(std::uint32_t length, bool uncompressed) {
    // The length is stored minus one, so 24 is written as 23. It must lie between 1 and 65,536; a
    // length of 0 would wrap and be written as 65,536.
    return bits(0, 1).bits(0, 2).bits(length - 1, 16).bits(uncompressed ? 1 : 0, 1);
  }
  BitWriter& metadata(std::string_view skipped) {
    bits(0, 1).bits(3, 2).bits(0, 1);  // not last, MNIBBLES code for metadata, reserved bit
    if (skipped.empty()) return bits(0, 2).align();
    // One length byte, again holding the size minus one: the 7 bytes of "ignored" are written as
    // 6. This form fits 1 to 256 skipped bytes.
    bits(1, 2).bits(static_cast<std::uint32_t>(skipped.size() - 1), 8);
    return bytes(skipped);
  }
  // Sets the last-block bit and the empty bit. With no padding call after it, a test can still add
  // a stray bit to the same byte.
  BitWriter& last_empty() { return bits(1, 1).bits(1, 1); }
  std::string str() const { return out_; }

 private:
  std::string out_;
  unsigned used_ = 0;
};

// An expected value of nullopt means that the stream must be refused, while an empty string means
// that it must decode to nothing.
struct EdgeCase {
  const char* name;
  std::string stream;
  std::optional<std::string> expected;
};

TEST(BrotliDecoder, HandMadeStreams) {
  const std::string text = "Hello, hand-made stream!";
  // Each stream opens with its window size. A single 0 bit means 16; a 1 bit and a non-zero 3-bit
  // n mean 17 + n, so 5 gives 22; when n is 0, three more bits m follow, where 0 gives 17 and 2
  // gives 8 + 2 = 10. The shortest valid case writes the bits 0, 1, 1, which is the single byte 6.
  const std::vector<EdgeCase> cases = {
      {"empty input", "", std::nullopt},
      {"empty stream, 16-bit window", BitWriter().bits(0, 1).last_empty().str(), ""},
      {"empty stream, 22-bit window", BitWriter().bits(1, 1).bits(5, 3).last_empty().str(), ""},
      {"empty stream, 10-bit window",
       BitWriter().bits(1, 1).bits(0, 3).bits(2, 3).last_empty().str(), ""},
      {"empty stream, 17-bit window",
       BitWriter().bits(1, 1).bits(0, 3).bits(0, 3).last_empty().str(), ""},
      {"large-window marker",
       BitWriter().bits(1, 1).bits(0, 3).bits(1, 3).bits(0, 1).last_empty().str(), std::nullopt},
      {"non-zero padding after the last block",
       BitWriter().bits(0, 1).last_empty().bits(1, 1).str(), std::nullopt},
      {"trailing byte", BitWriter().bits(0, 1).last_empty().str() + "x", std::nullopt},
      {"trailing zero byte", BitWriter().bits(0, 1).last_empty().str() + std::string(1, '\0'),
       std::nullopt},
      {"uncompressed block",
       BitWriter().bits(0, 1).meta_block_header(24, true).bytes(text).last_empty().str(), text},
      {"uncompressed block cut short",
       BitWriter().bits(0, 1).meta_block_header(25, true).bytes(text).last_empty().str(),
       std::nullopt},
      {"uncompressed block with non-zero padding",
       BitWriter().bits(0, 1).meta_block_header(24, true).bits(1, 1).bytes(text).last_empty().str(),
       std::nullopt},
      {"two uncompressed blocks",
       BitWriter()
           .bits(0, 1)
           .meta_block_header(5, true)
           .bytes("Hello")
           .meta_block_header(1, true)
           .bytes("!")
           .last_empty()
           .str(),
       "Hello!"},
      {"metadata", BitWriter().bits(0, 1).metadata("ignored").last_empty().str(), ""},
      {"empty metadata", BitWriter().bits(0, 1).metadata("").last_empty().str(), ""},
      {"metadata around data",
       BitWriter()
           .bits(0, 1)
           .metadata("a")
           .meta_block_header(3, true)
           .bytes("abc")
           .metadata("zz")
           .last_empty()
           .str(),
       "abc"},
      {"metadata with reserved bit set",
       BitWriter().bits(0, 1).bits(0, 1).bits(3, 2).bits(1, 1).bits(0, 2).last_empty().str(),
       std::nullopt},
      {"metadata length with a superfluous zero byte",
       BitWriter()
           .bits(0, 1)
           .bits(0, 1)
           .bits(3, 2)
           .bits(0, 1)
           .bits(2, 2)
           .bits(4, 8)
           .bits(0, 8)
           .bytes("12345")
           .last_empty()
           .str(),
       std::nullopt},
      {"metadata cut short",
       BitWriter()
           .bits(0, 1)
           .bits(0, 1)
           .bits(3, 2)
           .bits(0, 1)
           .bits(1, 2)
           .bits(9, 8)
           .bytes("abc")
           .str(),
       std::nullopt},
      {"length with a superfluous zero nibble",
       BitWriter()
           .bits(0, 1)
           .bits(0, 1)
           .bits(1, 2)
           .bits(4, 16)
           .bits(0, 4)
           .bits(1, 1)
           .bytes("12345")
           .last_empty()
           .str(),
       std::nullopt},
      {"no last block", BitWriter().bits(0, 1).meta_block_header(3, true).bytes("abc").str(),
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto actual = decompress(c.stream);
    ASSERT_EQ(actual.has_value(), c.expected.has_value()) << c.name;
    if (c.expected) {
      EXPECT_EQ(*actual, *c.expected) << c.name;
    }
#if LUMIVAR_BROTLI_REFERENCE
    // Holds the table itself to the library's verdict, so a wrong expectation is noticed too.
    expect_same_as_reference(c.stream, c.name);
#endif
  }
}

TEST(BrotliDecoder, RefusesOutputBeyondTheLimit) {
  const Vector& v = vector_named("zeros q9");
  const std::string zeros = v.expected();
  const std::string_view stream = v.stream;
  ASSERT_EQ(zeros.size(), std::size_t{1} << 20);
  EXPECT_LT(stream.size(), 100u);
  // The limit is inclusive: one byte below the output size refuses the stream, and the exact size
  // on the next line accepts it.
  EXPECT_FALSE(decompress(stream, 0, zeros.size() - 1).has_value());
  const auto exact = decompress(stream, 0, zeros.size());
  ASSERT_TRUE(exact.has_value());
  EXPECT_TRUE(*exact == zeros);

  // Limits and capacities beyond any allocation are only bounds, not requests.
  const auto unbounded = decompress(stream, SIZE_MAX, SIZE_MAX);
  ASSERT_TRUE(unbounded.has_value());
  EXPECT_TRUE(*unbounded == zeros);

  // A meta-block that claims 16 MiB of uncompressed bytes but carries a few: refused without
  // allocating for the claim.
  const std::string claim =
      BitWriter().bits(0, 1).bits(0, 1).bits(2, 2).bits(0xffffff, 24).bits(1, 1).bytes("abc").str();
  // The 24-bit field holds the length minus one, so 0xffffff claims 16,777,216 bytes while three
  // are present.
  EXPECT_FALSE(decompress(claim).has_value());
}

}  // namespace
