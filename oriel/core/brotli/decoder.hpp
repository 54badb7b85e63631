#pragma once
// Brotli (RFC 7932) decompression, our own decoder, shared by every build.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::brotli {

// Streams that would decompress to more than this are refused unless the caller allows more.
inline constexpr std::size_t kDefaultMaxOutput = std::size_t{256} << 20;

// Decompresses one complete stream. The output buffer starts at `initial_capacity` bytes and
// grows as needed. No value when the stream is malformed, truncated or followed by extra bytes,
// or when its output would exceed `max_output` bytes.
std::optional<std::string> decompress(std::string_view stream, std::size_t initial_capacity = 0,
                                      std::size_t max_output = kDefaultMaxOutput);

}  // namespace oriel::brotli
