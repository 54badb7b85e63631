// Differential fuzzing of our Brotli decoder against libbrotlidec: both must accept the same
// streams (a stream followed by extra bytes counts as refused) and, where they do, produce the
// same bytes. Output is capped for both so that a tiny stream cannot make either allocate
// without bound; a stream that exceeds the cap counts as refused by both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brotli/decoder.hpp"
#include "brotli_reference.hpp"

namespace {
constexpr std::size_t kMaxOutput = std::size_t{1} << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const auto ours = oriel::brotli::decompress(stream, size, kMaxOutput);
  const auto reference = oriel::brotli::testing::reference_decompress(stream, kMaxOutput);
  if (ours.has_value() != reference.has_value()) std::abort();
  if (ours && *ours != *reference) std::abort();
  return 0;
}
