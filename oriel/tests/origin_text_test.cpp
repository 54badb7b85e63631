// Percent-decoding and UTF-8 repair, as the internal origin applies them to request paths and
// served pages.
#include <string>

#include <gtest/gtest.h>

#include "text/encoding.hpp"

namespace {

using namespace std::string_literals;
using oriel::text::percent_decode;
using oriel::text::utf8_with_replacements;

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a%20b", "/a b"},
      {"%5C%5c", "\\\\"},
      {"%2F", "/"},
      {"%41%42%43", "ABC"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%00", "\0"s},
      {"%FF", "\xFF"},
      {"%", "%"},
      {"%4", "%4"},
      {"%G1", "%G1"},
      {"%1G", "%1G"},
      {"%%41", "%A"},
      {"%2541", "%41"},  // decoded once only
      {"100%", "100%"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(Utf8WithReplacements, ReplacesEachMaximalInvalidPart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"\0"s, "\0"s},
      // Stray continuation bytes and impossible lead bytes: one replacement each.
      {"\x80", kFFFD},
      {"a\x80\x80z", "a" + kFFFD + kFFFD + "z"},
      {"\xC0\xAF", kFFFD + kFFFD},
      {"\xC1\xBF", kFFFD + kFFFD},
      {"\xF5\x80\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      {"\xFF", kFFFD},
      // A truncated sequence is one replacement; the byte that broke it starts afresh.
      {"\xE2\x82", kFFFD},
      {"\xE2\x82z", kFFFD + "z"},
      {"\xE2\xC3\xA9", kFFFD + "\xC3\xA9"},
      {"\xF0\x9F\x98", kFFFD},
      // Overlong forms, surrogates and code points past U+10FFFF.
      {"\xE0\x80\x80", kFFFD + kFFFD + kFFFD},
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"\xF0\x80\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8_with_replacements(in), out) << testing::PrintToString(in);
    EXPECT_EQ(oriel::text::is_valid_utf8(in), in == out) << testing::PrintToString(in);
    // The same inside a longer text, past the eight-byte ASCII runs.
    const std::string padded = "0123456789abcdef" + in + "0123456789";
    EXPECT_EQ(oriel::text::is_valid_utf8(padded), in == out) << testing::PrintToString(in);
  }
}

}  // namespace
