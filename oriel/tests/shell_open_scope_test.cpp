/*
 * Checks a scope compiled from a regular expression: which addresses it matches, and the error
 * that a faulty pattern brings.
 */
#include <gtest/gtest.h>

#include "oriel/shell_open_scope.hpp"

namespace {

// The final .+ needs a character beyond the one that \w+ must take. So tel:12 matches, with 1 for
// \w+ and 2 for .+, while tel:1 has nothing left for .+ and fails.
constexpr const char* kPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

TEST(ShellOpenScope, MatchesOnlyTheAllowedBeginnings) {
  auto scope = oriel::ShellOpenScope::compile(kPattern);
  ASSERT_TRUE(scope.ok());
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://oriel.dev/", true},
      {"http://a.b", true},
      {"https://x1", true},
      {"mailto:someone@example.com", true},
      {"tel:12", true},
      {"tel:1", false},
      {"https://a", false},
      {"https://a\n", false},
      {"https://ab\nc", true},
      {"HTTPS://oriel.dev/", false},
      {"Https://oriel.dev/", false},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"https://-example.com", false},
      {" https://oriel.dev/", false},
      {"javascript:alert(1)", false},
      {"https://日本.example/", true},
      {"https://_under", true},
      {"https://é", false},
      {"https://éa", true},
      {"https://\u200dzwj", true},
      {"", false},
  };
  for (const auto& [address, expected] : cases)
    EXPECT_EQ(scope->matches(address), expected) << address;
}

TEST(ShellOpenScope, ReportsPatternsThatDoNotCompile) {
  auto scope = oriel::ShellOpenScope::compile("^(unclosed");
  ASSERT_FALSE(scope.ok());
  EXPECT_EQ(scope.error().kind, oriel::ErrorKind::Regex);
}

}  // namespace
