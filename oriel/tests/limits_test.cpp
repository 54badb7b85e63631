// What one posted text may cost: the bounds on messages and on the addresses that travel with
// them and that refusals repeat.
#include <gtest/gtest.h>

#include <string>

#include "oriel/port/limits.hpp"
#include "oriel/port/texts.hpp"
#include "bridge/message.hpp"
#include "support/bridge_fixture.hpp"

namespace {

using nlohmann::json;
using oriel::limits::bounded_address;
using oriel::limits::kCutMark;
using oriel::limits::kMaxAddressBytes;
using oriel::limits::kMaxAddressInText;
using oriel::limits::shortened;

TEST(Limits, ShortenedCutsAtACharacterAndIsStable) {
  EXPECT_EQ(shortened("abcdef", 6), "abcdef");
  EXPECT_EQ(shortened("abcdefg", 6), "abc" + std::string(kCutMark));
  // Never inside a UTF-8 sequence: "é" is two bytes, the ellipsis three.
  EXPECT_EQ(shortened("ab\xC3\xA9xyz", 6), "ab" + std::string(kCutMark));
  const std::string once = shortened(std::string(5000, 'x'), 100);
  EXPECT_EQ(once.size(), 100u);
  EXPECT_EQ(shortened(once, 100), once);
}

TEST(Limits, LongAddressesAreCutOnlyWhereTheyDecideNothing) {
  const std::string origin = "https://workspace.lumivar.app";
  struct Case {
    std::string address;
    std::string expected_prefix;  // empty: the address becomes no address
    bool cut;
  };
  const std::string fragment_filler(2 << 20, 'f');
  const Case cases[] = {
      {origin + "/a#" + std::string(100, 'x'), origin + "/a#" + std::string(100, 'x'), false},
      {origin + "/a#" + fragment_filler, origin + "/a#fff", true},
      {origin + "/" + std::string(kMaxAddressBytes, 'p'), origin + "/ppp", true},
      {origin + "?" + std::string(kMaxAddressBytes, 'q'), origin + "?qqq", true},
      {oriel::testing::local_address("/#") + fragment_filler,
       oriel::testing::local_address("/#fff"), true},
      {"data:text/html," + std::string(kMaxAddressBytes, 'd'), "data:text/html,ddd", true},
      // Scheme and authority alone over the bound: nothing of it can be trusted to classify.
      {"https://" + std::string(kMaxAddressBytes, 'u') + "@workspace.lumivar.app/", "", true},
      {"https://" + std::string(kMaxAddressBytes, 'h') + ".example/", "", true},
      {std::string(kMaxAddressBytes + 1, 'n'), "", true},
  };
  for (const auto& c : cases) {
    const std::string bounded = bounded_address(c.address);
    EXPECT_LE(bounded.size(), kMaxAddressBytes) << c.address.substr(0, 60);
    if (!c.cut) {
      EXPECT_EQ(bounded, c.address);
    } else if (c.expected_prefix.empty()) {
      EXPECT_EQ(bounded, "") << c.address.substr(0, 60);
    } else {
      EXPECT_TRUE(bounded.starts_with(c.expected_prefix)) << bounded.substr(0, 60);
      EXPECT_TRUE(bounded.ends_with(kCutMark)) << c.address.substr(0, 60);
      EXPECT_EQ(bounded_address(bounded), bounded);
    }
  }
}

TEST(Limits, OversizedMessagesAreRefusedUnread) {
  const std::string name(oriel::limits::kMaxMessageBytes, 'x');
  const std::string over = R"({"cmd":"greet","callback":1,"error":2,"name":")" + name + "\"}";
  auto refused = oriel::decode_message(over);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("exceeds the limit of 16777216 bytes"), std::string::npos)
      << refused.error().message;
  const std::string under = R"({"cmd":"greet","callback":1,"error":2,"name":")" +
                            name.substr(0, oriel::limits::kMaxMessageBytes - 64) + "\"}";
  EXPECT_TRUE(oriel::decode_message(under).ok());
}

// A remote page that inflates its address is refused with the address shortened; a local one
// with a long fragment is still local, and a page cannot pass itself off as local by the cut.
TEST(Limits, RefusalsRepeatABoundedAddressAndTheClassHolds) {
  oriel::testing::BridgeFixture shell;
  const std::string greet = R"({"cmd":"greet","callback":1,"error":2,"name":"x"})";
  const std::string remote = "http://127.0.0.1:9000/page#" + std::string(2 << 20, 'f');
  const auto refused = shell.call(remote, greet);
  EXPECT_EQ(refused.callback, 2u);
  const std::string text = refused.value.get<std::string>();
  const auto& pieces = oriel::texts::kScopeWindowAndUrlPieces;
  EXPECT_EQ(text, std::string(pieces[0]) + "main" + std::string(pieces[1]) +
                      shortened(remote, kMaxAddressInText) + std::string(pieces[2]));
  EXPECT_LT(text.size(), kMaxAddressInText + 200);

  EXPECT_EQ(
      shell.call(oriel::testing::local_address("/#") + std::string(2 << 20, 'f'), greet).callback,
      1u);
  EXPECT_EQ(shell
                .call("http://" + std::string(kMaxAddressBytes, 'a') + "@x/" +
                          oriel::testing::local_address(),
                      greet)
                .callback,
            2u);
  EXPECT_EQ(shell.call("oriel://" + std::string(kMaxAddressBytes - 9, 'a') + "@localhost/", greet)
                .callback,
            2u);
}

}  // namespace
