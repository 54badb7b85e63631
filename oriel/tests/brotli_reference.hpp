#pragma once
// The system's Brotli library as the reference our decoder must agree with, and the inputs the
// tests, benchmark and fuzzer compress. Shared by brotli_test, brotli_bench and brotli_fuzz.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace oriel::brotli::testing {

// The reference's verdict on a complete stream: its output when it decodes the stream to the end
// and consumes every byte, no value otherwise. The streaming decoder reports success and leaves
// any bytes after the last meta-block unconsumed; a stream followed by such bytes is refused, as
// the command-line tool refuses it. Output beyond max_output bytes counts as a refusal too.
inline std::optional<std::string> reference_decompress(
    std::string_view stream, std::size_t max_output = std::numeric_limits<std::size_t>::max()) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::size_t available_in = stream.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::string out;
  BrotliDecoderResult result;
  std::uint8_t buffer[4096];
  for (;;) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    const auto produced = static_cast<std::size_t>(next_out - buffer);
    if (produced > max_output - out.size()) {
      result = BROTLI_DECODER_RESULT_ERROR;
      break;
    }
    out.append(reinterpret_cast<const char*>(buffer), produced);
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

inline std::string reference_compress(std::string_view input, int quality, int lgwin,
                                      BrotliEncoderMode mode = BROTLI_MODE_GENERIC) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, lgwin, mode, input.size(),
                             reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

// Deterministic English-like prose: words of varied length and frequency, capitals after full
// stops, commas, line breaks and a few numbers.
inline std::string english_text(std::size_t size, std::uint32_t seed = 7) {
  static constexpr std::string_view kWords[] = {
      "the",        "of",         "and",        "to",          "in",        "a",
      "is",         "that",       "for",        "it",          "as",        "was",
      "with",       "be",         "by",         "on",          "not",       "he",
      "this",       "are",        "or",         "his",         "from",      "at",
      "which",      "but",        "have",       "an",          "had",       "they",
      "you",        "were",       "their",      "one",         "all",       "we",
      "can",        "her",        "has",        "there",       "been",      "if",
      "more",       "when",       "will",       "would",       "who",       "so",
      "no",         "window",     "river",      "morning",     "light",     "station",
      "garden",     "question",   "history",    "language",    "between",   "through",
      "different",  "important",  "government", "children",    "thought",   "remember",
      "together",   "something",  "understand", "information", "company",   "development",
      "experience", "everything", "particular", "certainly",   "beautiful", "afternoon"};
  std::mt19937 rng(seed);
  std::geometric_distribution<std::size_t> pick(0.06);
  std::uniform_int_distribution<int> roll(0, 99);
  std::string text;
  text.reserve(size + 32);
  bool capital = true;
  while (text.size() < size) {
    std::string word(kWords[pick(rng) % std::size(kWords)]);
    if (roll(rng) < 2) word = std::to_string(rng() % 2000);
    if (capital) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    text += word;
    capital = false;
    const int r = roll(rng);
    if (r < 6) {
      text += ". ";
      capital = true;
    } else if (r < 7) {
      text += ".\n\n";
      capital = true;
    } else if (r < 12) {
      text += ", ";
    } else {
      text += ' ';
    }
  }
  text.resize(size);
  return text;
}

inline std::string random_bytes(std::size_t size, std::uint32_t seed = 11) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

}  // namespace oriel::brotli::testing
