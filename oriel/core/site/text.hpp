#pragma once
// Byte-level text helpers of the internal origin.
#include <string>
#include <string_view>

namespace oriel::site {

// Each "%" followed by two hexadecimal digits becomes that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

// Whether the bytes are valid UTF-8 as they are (what utf8_with_replacements leaves unchanged).
bool is_valid_utf8(std::string_view bytes);

// Reads bytes as UTF-8 and writes them back, each invalid sequence (each maximal part of one)
// replaced with U+FFFD, the way the WHATWG Encoding Standard's UTF-8 decoder does.
std::string utf8_with_replacements(std::string_view bytes);

}  // namespace oriel::site
