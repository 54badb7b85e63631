#pragma once
// Brotli (RFC 7932) decompression, our own decoder, shared by every build.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::brotli {

// Decompresses one complete stream. The output buffer starts at `initial_capacity` bytes and
// grows as needed. No value when the stream is malformed, truncated or followed by extra bytes.
std::optional<std::string> decompress(std::string_view stream, std::size_t initial_capacity = 0);

}  // namespace oriel::brotli
