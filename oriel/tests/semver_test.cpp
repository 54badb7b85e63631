/*
 * Checks the version parser from both sides: texts it accepts, read back field by field and as
 * text, and texts it refuses, with the reason given. A parse returns a result that holds either a
 * version or an error, so ok() is asked first, and an ASSERT there ends the test before the wrong
 * half is read.
 */
#include <gtest/gtest.h>

#include "oriel/semver.hpp"

namespace {

TEST(SemVer, ParsesCoreAndIdentifiers) {
  auto v = oriel::SemVer::parse("3.6.0");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->major, 3u);
  EXPECT_EQ(v->minor, 6u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_TRUE(v->pre_release.empty());
  EXPECT_TRUE(v->build.empty());
  EXPECT_EQ(v->to_string(), "3.6.0");

  auto full = oriel::SemVer::parse("1.0.0-alpha.1.x-y.0+build.007.sha-5");
  ASSERT_TRUE(full.ok());
  ASSERT_EQ(full->pre_release.size(), 4u);
  EXPECT_EQ(std::get<std::string>(full->pre_release[0]), "alpha");
  // An identifier made of digits is held as a 64-bit number and others as text. Asking std::get
  // for the wrong one throws, so these lines check the kind as well as the value.
  EXPECT_EQ(std::get<std::uint64_t>(full->pre_release[1]), 1u);
  EXPECT_EQ(std::get<std::uint64_t>(full->pre_release[3]), 0u);
  // Build identifiers stay text, which keeps the zeros of 007.
  EXPECT_EQ(full->build, (std::vector<std::string>{"build", "007", "sha-5"}));
  EXPECT_EQ(full->to_string(), "1.0.0-alpha.1.x-y.0+build.007.sha-5");
  // This is 2^64 - 1, the largest number that fits; the refusals below hold the next one up.
  EXPECT_TRUE(oriel::SemVer::parse("18446744073709551615.0.0").ok());
}

TEST(SemVer, RejectsWithAReason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty"},
      {"3", "end of input"},
      {"3.6", "end of input"},
      {"3.6.", "end of input"},
      {"03.6.0", "leading zero"},
      {"3.06.0", "leading zero"},
      {"3.6.00", "leading zero"},
      {"3.6.0-01", "leading zero"},
      {"3.6.0-", "empty identifier"},
      {"3.6.0-a..b", "empty identifier"},
      {"3.6.0+", "empty identifier"},
      {"3.6.0+a.", "empty identifier"},
      {"3.6.0 ", "unexpected character ' '"},
      {"v3.6.0", "unexpected character 'v'"},
      {"3.6.0-a_b", "unexpected character '_'"},
      {"3.6.0.1", "unexpected character '.'"},
      {"18446744073709551616.0.0", "exceeds 64 bits"},
      {"3,6,0", "expected '.'"},
  };
  for (const auto& [text, reason] : cases) {
    auto v = oriel::SemVer::parse(text);
    ASSERT_FALSE(v.ok()) << text;
    EXPECT_EQ(v.error().kind, oriel::ErrorKind::SemVer);
    // A fragment of the message is enough, so the words around it may change.
    EXPECT_NE(v.error().message.find(reason), std::string::npos)
        << text << ": " << v.error().message;
  }
}

}  // namespace
