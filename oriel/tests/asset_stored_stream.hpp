#pragma once
// Builds Brotli streams by hand for test tables: the bytes kept as uncompressed meta-blocks.
#include <cstdint>
#include <string>
#include <string_view>

namespace oriel::testing_support {

inline std::string stored_stream(std::string_view data) {
  std::string out;
  std::uint64_t bits = 0;
  int count = 0;
  auto put = [&](std::uint32_t value, int width) {
    bits |= std::uint64_t{value} << count;
    count += width;
    while (count >= 8) {
      out += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  auto pad = [&] {
    if (count > 0) put(0, 8 - count);
  };
  put(0, 1);  // window of 16 bits
  while (!data.empty()) {
    const std::size_t length = data.size() < 65536 ? data.size() : 65536;
    put(0, 1);                                        // not the last meta-block
    put(0, 2);                                        // four nibbles of length
    put(static_cast<std::uint32_t>(length - 1), 16);  // length - 1
    put(1, 1);                                        // uncompressed
    pad();
    out.append(data.substr(0, length));
    data.remove_prefix(length);
  }
  put(1, 1);  // last meta-block
  put(1, 1);  // and empty
  pad();
  return out;
}

}  // namespace oriel::testing_support
