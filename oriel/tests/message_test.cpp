// Decoding posted texts: what counts as a bridge message, and what bad input does.
#include <gtest/gtest.h>

#include "bridge/message.hpp"
#include "support/bridge_fixture.hpp"

namespace {

using oriel::testing::BridgeFixture;
using oriel::testing::parse_answer;

TEST(DecodeMessage, SplitsBridgeMembersFromArguments) {
  auto m = oriel::decode_message(
      R"({"cmd":"greet","callback":4294967295,"error":0,"name":"x","__orielModule":"App"})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->cmd, "greet");
  EXPECT_EQ(m->callback, 4294967295u);
  EXPECT_EQ(m->error, 0u);
  EXPECT_EQ(m->group, "App");
  EXPECT_EQ(m->arguments, nlohmann::json({{"name", "x"}}));
}

TEST(DecodeMessage, Faults) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "parse error"},
      {"not json", "parse error"},
      {"[1,2,3]", "invalid type: sequence, expected a bridge message object"},
      {"\"text\"", "invalid type: string \"text\", expected a bridge message object"},
      {"null", "invalid type: null"},
      {R"({"callback":1,"error":2})", "missing field `cmd`"},
      {R"({"cmd":5,"callback":1,"error":2})", "invalid type: integer `5`, expected a string"},
      {R"({"cmd":null,"callback":1,"error":2})", "invalid type: null, expected a string"},
      {R"({"cmd":"greet","error":2})", "missing field `callback`"},
      {R"({"cmd":"greet","callback":1})", "missing field `error`"},
      {R"({"cmd":"greet","callback":-1,"error":2})", "invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"greet","callback":1.5,"error":2})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"cmd":"greet","callback":1.0,"error":2})",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"cmd":"greet","callback":"1","error":2})", "invalid type: string \"1\", expected u32"},
      {R"({"cmd":"greet","callback":4294967296,"error":2})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"cmd":"greet","callback":1,"error":-5})", "invalid value: integer `-5`, expected u32"},
      {R"({"cmd":"greet","callback":1,"error":1e3})",
       "invalid type: floating point `1000.0`, expected u32"},
      {R"({"cmd":"greet","callback":1,"error":2,"__orielModule":7})",
       "invalid type: integer `7`, expected a string"},
      {R"({"cmd":"\ud800","callback":1,"error":2})", "surrogate"},
      {R"({"cmd":"greet","callback":1,"error":2} trailing)", "parse error"},
  };
  for (const auto& [text, expected] : cases) {
    auto m = oriel::decode_message(text);
    ASSERT_FALSE(m.ok()) << text;
    EXPECT_NE(m.error().message.find(expected), std::string::npos)
        << text << " gave " << m.error().message;
  }
}

// A fault reaches the page's console as an error and produces no answer.
TEST(BadInput, FaultsGoToTheConsoleOnly) {
  BridgeFixture shell;
  auto scripts = shell.post("oriel://localhost/", R"({"cmd":"greet","callback":-1,"error":2})");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].script,
            R"(console.error("JSON error: invalid value: integer `-1`, expected u32"))");
}

// Nothing that a page posts crashes, hangs, or is answered more than once.
TEST(BadInput, NeverCrashesNorAnswersTwice) {
  BridgeFixture shell;
  std::vector<std::string> texts = {
      std::string(100000, '[') + std::string(100000, ']'),
      std::string(100000, '{'),
      R"({"cmd":"greet","callback":1,"error":2,"name":"a\u0000b"})",
      R"({"cmd":"gr\u0000eet","callback":1,"error":2})",
      R"({"cmd":"greet","callback":1,"error":2,"name":"\udc00"})",
      R"({"cmd":"greet","callback":1,"error":2,"name":"\ud83d"})",
      std::string("{\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"name\":\"") +
          std::string(16 << 20, 'x') + "\"}",
      "{\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"name\":\"\xff\xfe\"}",
      "\xef\xbb\xbf{}",
  };
  // Deep but acceptable nesting inside arguments is still a message.
  texts.push_back(R"({"cmd":"greet","callback":1,"error":2,"deep":)" + std::string(100, '[') +
                  std::string(100, ']') + "}");
  for (const auto& text : texts) {
    auto scripts = shell.post("oriel://localhost/", text);
    std::size_t answers = 0;
    for (const auto& s : scripts) answers += parse_answer(s.script).has_value();
    const bool decodable = oriel::decode_message(text).ok();
    EXPECT_EQ(answers, decodable ? 1u : 0u) << text.substr(0, 80);
    EXPECT_EQ(scripts.size(), 1u) << text.substr(0, 80);
  }
}

}  // namespace
