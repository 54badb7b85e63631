// Decoding posted texts: what counts as a bridge message, and what bad input does.
#include <gtest/gtest.h>

#include "bridge/message.hpp"
#include "bridge/scripts.hpp"
#include "oriel/port/texts.hpp"
#include "support/bridge_fixture.hpp"

namespace {

namespace texts = oriel::texts;

using oriel::testing::BridgeFixture;
using oriel::testing::parse_answer;

// The two ids sit at the ends of the u32 range, 4294967295 and 0, so both bounds must come through
// unchanged.
TEST(DecodeMessage, SplitsBridgeMembersFromArguments) {
  auto m = oriel::decode_message(
      R"({"cmd":"greet","callback":4294967295,"error":0,"name":"x","__orielModule":"App"})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->cmd, "greet");
  EXPECT_EQ(m->callback, 4294967295u);
  EXPECT_EQ(m->error, 0u);
  EXPECT_EQ(m->group, "App");
  // Compared as a whole object, so cmd, callback, error and __orielModule must all be gone from
  // the arguments and only name may remain.
  EXPECT_EQ(m->arguments, nlohmann::json({{"name", "x"}}));
}

// Each expected text is a fragment that may stand anywhere in the fault's message. An integer
// outside 0 to 4294967295 is an invalid value, as -1 and 4294967296 show. A number written with a
// point or an exponent is an invalid type even when it is whole: 1.0 is refused, and 1e3 is
// reported as `1000.0`.
TEST(DecodeMessage, Faults) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "parse error"},
      {"not json", "parse error"},
      {"[1,2,3]", texts::invalid_type("sequence", "a bridge message object")},
      {"\"text\"", texts::invalid_type("string \"text\"", "a bridge message object")},
      {"null", std::string(texts::kInvalidTypePieces[0]) + "null"},
      {R"({"callback":1,"error":2})", texts::missing_field("cmd")},
      {R"({"cmd":5,"callback":1,"error":2})", texts::invalid_type("integer `5`", "a string")},
      {R"({"cmd":null,"callback":1,"error":2})", texts::invalid_type("null", "a string")},
      {R"({"cmd":"greet","error":2})", texts::missing_field("callback")},
      {R"({"cmd":"greet","callback":1})", texts::missing_field("error")},
      {R"({"cmd":"greet","callback":-1,"error":2})", texts::invalid_value("integer `-1`", "u32")},
      {R"({"cmd":"greet","callback":1.5,"error":2})",
       texts::invalid_type("floating point `1.5`", "u32")},
      {R"({"cmd":"greet","callback":1.0,"error":2})",
       texts::invalid_type("floating point `1.0`", "u32")},
      {R"({"cmd":"greet","callback":"1","error":2})", texts::invalid_type("string \"1\"", "u32")},
      {R"({"cmd":"greet","callback":4294967296,"error":2})",
       texts::invalid_value("integer `4294967296`", "u32")},
      {R"({"cmd":"greet","callback":1,"error":-5})", texts::invalid_value("integer `-5`", "u32")},
      {R"({"cmd":"greet","callback":1,"error":1e3})",
       texts::invalid_type("floating point `1000.0`", "u32")},
      {R"({"cmd":"greet","callback":1,"error":2,"__orielModule":7})",
       texts::invalid_type("integer `7`", "a string")},
      {R"({"cmd":"greet","callback":1,"error":2} trailing)", "parse error"},
  };
  for (const auto& [text, expected] : cases) {
    auto m = oriel::decode_message(text);
    // Asserted, not just expected, because the next check reads the error that only a failed
    // decoding has. One text that decodes ends the whole test here.
    ASSERT_FALSE(m.ok()) << text;
    EXPECT_NE(m.error().message.find(expected), std::string::npos)
        << text << " gave " << m.error().message;
  }
}

// A page's JSON writer escapes a surrogate without its partner; each such escape reads as U+FFFD,
// so that the call is answered like any other. Pairs, and texts that merely look like escapes,
// stay as they are.
TEST(DecodeMessage, LoneSurrogatesReadAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(a\ud800b)", "a" + fffd + "b"},
      {R"(\udc00)", fffd},
      {R"(\uD83D)", fffd},
      {R"(\ud800\ud800\udc00)", fffd + "\xF0\x90\x80\x80"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\udc00\ud800)", fffd + fffd},
      {R"(\\ud800)", "\\ud800"},
      {R"(x\"\ud800)", "x\"" + fffd},
  };
  for (const auto& [escaped, expected] : cases) {
    // The escape goes into the command, a member's name and that member's value at once, so a
    // repair that reached only values would fail here.
    auto m = oriel::decode_message(R"({"cmd":"gr)" + escaped + R"(","callback":1,"error":2,")" +
                                   escaped + R"(":")" + escaped + R"("})");
    ASSERT_TRUE(m.ok()) << escaped << ": " << m.error().message;
    EXPECT_EQ(m->cmd, "gr" + expected) << escaped;
    EXPECT_EQ(m->arguments, nlohmann::json({{expected, expected}})) << escaped;
  }
}

// The envelope alone: the same members and the same faults for them as a whole decoding, and
// nothing else read.
TEST(DecodeEnvelope, ReadsWhatTheWholeDecodingReadsOfTheEnvelope) {
  const std::vector<std::string> texts = {
      R"({"cmd":"greet","callback":4294967295,"error":0,"name":"x","__orielModule":"App"})",
      R"( { "n" : [1, {"cmd":"inner"}, -0.5e+3, true, null] , "cmd" : "greet", "callback":1,"error":2 } )",
      R"({"c\u006Dd":"greet","callback":1,"error":2,"cmd":"again"})",
      R"({"cmd":"gr\ud800","callback":1,"error":2,"x":"\"}\\"})",
      R"({"cmd":"__initialized","callback":1,"error":2,"url":"x"})",
      "[1,2,3]",
      R"("text")",
      "null",
      "{}",
      R"({"callback":1,"error":2})",
      R"({"cmd":5,"callback":1,"error":2})",
      R"({"cmd":"greet","error":2})",
      R"({"cmd":"greet","callback":-1,"error":2})",
      R"({"cmd":"greet","callback":1.5,"error":2})",
      R"({"cmd":"greet","callback":4294967296,"error":2})",
      R"({"cmd":"greet","callback":1,"error":2,"__orielModule":7})",
  };
  // The whole decoding serves as the reference, so no expected results are written out; a change
  // in its rules has to be made in the envelope reader too.
  for (const auto& text : texts) {
    auto whole = oriel::decode_message(text);
    auto envelope = oriel::decode_envelope(text);
    ASSERT_EQ(envelope.ok(), whole.ok()) << text;
    if (!whole.ok()) {
      // Here the full message must match, not a fragment, so both decoders have to find the same
      // fault first and word it alike.
      EXPECT_EQ(envelope.error().message, whole.error().message) << text;
      continue;
    }
    EXPECT_EQ(envelope->cmd, whole->cmd) << text;
    EXPECT_EQ(envelope->callback, whole->callback) << text;
    EXPECT_EQ(envelope->error, whole->error) << text;
    EXPECT_EQ(envelope->group, whole->group) << text;
    // Stays an empty object even for the texts that carry n, x, name or url; those members are
    // passed over, not collected.
    EXPECT_EQ(envelope->arguments, nlohmann::json::object()) << text;
  }
}

TEST(DecodeEnvelope, TextThatIsNotJsonIsAFault) {
  const std::vector<std::string> texts = {
      "",
      "not json",
      R"({"cmd":"greet","callback":1,"error":2} trailing)",
      R"({"cmd":"greet","callback":1,"error":2,"n":[1,2)",
      R"({"cmd":"greet","callback":1,"error":2,"n":[1,]})",
      R"({"cmd":"greet","callback":1,"error":2,"n":tru})",
      R"({"cmd":"greet","callback":1,"error":2,"n":01})",
      R"({"cmd":"greet","callback":1,"error":2,"n":1.})",
      R"({"cmd":"greet","callback":1,"error":2,"n":"\x"})",
      R"({"cmd":"greet","callback":1,"error":2,"n":"\u12"})",
      "{\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"n\":\"a\nb\"}",
      R"({"cmd":"greet","callback":1,"error":2,"n":{"a" 1}})",
      R"({"cmd":"greet","callback":1,"error":2,"n":[}})",
      R"([1,2)",
      std::string(200, '['),
  };
  // Only the refusal is compared here; the two decoders may word a syntax fault differently.
  for (const auto& text : texts) {
    EXPECT_FALSE(oriel::decode_message(text).ok()) << text;
    EXPECT_FALSE(oriel::decode_envelope(text).ok()) << text;
  }
}

// A fault reaches the page's console as an error and produces no answer.
TEST(BadInput, FaultsGoToTheConsoleOnly) {
  BridgeFixture shell;
  auto scripts =
      shell.post(oriel::testing::local_address(), R"({"cmd":"greet","callback":-1,"error":2})");
  // Stops the test before the first script is read if the post produced none.
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(
      scripts[0].script,
      "console.error(" +
          oriel::script_literal(texts::json_error(texts::invalid_value("integer `-1`", "u32"))) +
          ")");
}

// Nothing that a page posts crashes, hangs, or is answered more than once.
TEST(BadInput, NeverCrashesNorAnswersTwice) {
  // The texts strain different limits: nesting 100000 deep, closed and unclosed, escaped NULs,
  // lone surrogates, bytes that are not UTF-8, and a leading byte-order mark. The name of 16 << 20
  // = 16777216 bytes fills the message limit by itself, so the members around it push the text
  // over.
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
    auto scripts = shell.post(oriel::testing::local_address(), text);
    std::size_t answers = 0;
    // A script that is no answer, such as a console error, parses to nothing and adds 0.
    for (const auto& s : scripts) answers += parse_answer(s.script).has_value();
    // The decoder itself says whether an answer is due, so the list needs no expected result for
    // each text.
    const bool decodable = oriel::decode_message(text).ok();
    EXPECT_EQ(answers, decodable ? 1u : 0u) << text.substr(0, 80);
    // Together with the count above: a decodable text yields one script that is an answer, any
    // other text one script that is not.
    EXPECT_EQ(scripts.size(), 1u) << text.substr(0, 80);
  }
}

}  // namespace
