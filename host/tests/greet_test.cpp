// The greet command through the whole native path: decoding, routing, dispatch, reply script.
#include <gtest/gtest.h>

#include "command_dispatcher.hpp"
#include "oriel/port/texts.hpp"
#include "support/bridge_fixture.hpp"

namespace {

using nlohmann::json;
using oriel::testing::Answer;
using oriel::testing::BridgeFixture;

// All tests here call from this one address, so the differences between answers come from the
// request text alone.
const std::string kLocal = oriel::testing::local_address();

// The member text is spliced in raw after the error id, so it must be empty or start with its own
// comma: `,"name":42` gives `{"cmd":"greet","callback":11,"error":22,"name":42}`. The two ids
// differ so that a test can tell from the answered callback whether the command succeeded (11) or
// failed (22).
std::string greet_with(const std::string& name_member) {
  return R"({"cmd":"greet","callback":11,"error":22)" + name_member + "}";
}

// The test framework builds a new fixture for each test, so no bridge state carries over from one
// test to the next.
struct GreetFixture : ::testing::Test {
  BridgeFixture shell{oriel::testing::basic_settings(), lumivar::CommandDispatcher{}};
};

TEST_F(GreetFixture, NamesComeBackUnchanged) {
  const std::vector<std::string> names = {"Ada",
                                          "",
                                          "   ",
                                          "say \"hi\"",
                                          R"(back\slash)",
                                          "line\nbreak\r\n",
                                          "<b>markup</b> &amp;",
                                          "Ünïcödé Ελληνικά 日本語 😀",
                                          "</script><script>alert(1)</script>",
                                          "\u2028\u2029",
                                          "'single'"};
  for (const auto& name : names) {
    // Dumping through json quotes and escapes the name, so quotes, backslashes and line breaks
    // travel as a valid JSON string, while the expected text uses the raw name.
    const Answer answer = shell.call(kLocal, greet_with(",\"name\":" + json(name).dump()));
    EXPECT_EQ(answer.callback, 11u) << name;
    EXPECT_EQ(answer.value, json("Hello, " + name + "! You've been greeted from C++!")) << name;
  }
}

TEST_F(GreetFixture, WrongTypesAreNamed) {
  // Each pair is a JSON value spliced in as written and the description the error must give it. A
  // fraction or exponent makes a number floating point, even 1.0. 18446744073709551615 is the
  // largest unsigned 64-bit value and stays an integer; one more turns into floating point and is
  // printed in shortest form.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"42", "integer `42`"},
      {"-7", "integer `-7`"},
      {"0", "integer `0`"},
      {"2.5", "floating point `2.5`"},
      {"1.0", "floating point `1.0`"},
      {"-0.0", "floating point `-0.0`"},
      {"1e20", "floating point `1e20`"},
      {"1.5e-7", "floating point `1.5e-7`"},
      {"0.0001", "floating point `0.0001`"},
      {"123456789012345.5", "floating point `123456789012345.5`"},
      {"9223372036854775807", "integer `9223372036854775807`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {"[]", "sequence"},
      {"[\"Ada\"]", "sequence"},
      {"{}", "map"},
      {"{\"name\":\"Ada\"}", "map"},
  };
  for (const auto& [value, found] : cases) {
    const Answer answer = shell.call(kLocal, greet_with(",\"name\":" + value));
    EXPECT_EQ(answer.callback, 22u) << value;
    EXPECT_EQ(answer.value,
              oriel::texts::invalid_args("name", "greet",
                                         oriel::texts::invalid_type(found, "a borrowed string")))
        << value;
  }
}

TEST_F(GreetFixture, MissingNameAndUnknownCommands) {
  const std::string missing = oriel::texts::invalid_args(
      "name", "greet", oriel::texts::missing_required_key("greet", "name"));
  EXPECT_EQ(shell.call(kLocal, greet_with("")).value, json(missing));
  // Member names are matched with their case, so `Name` counts as a missing `name`.
  EXPECT_EQ(shell.call(kLocal, greet_with(",\"Name\":\"Ada\"")).value, json(missing));

  for (const std::string command : {"Greet", "GREET", "greet ", "", "hello"}) {
    const std::string text = oriel::texts::command_not_found(command);
    // A valid name is sent along, so the only thing left to refuse is the command, which must
    // match exactly, including case and trailing space.
    const Answer answer = shell.call(
        kLocal, R"({"cmd":)" + json(command).dump() + R"(,"callback":1,"error":2,"name":"x"})");
    EXPECT_EQ(answer.callback, 2u);
    EXPECT_EQ(answer.value, json(text));
  }
}

TEST_F(GreetFixture, ExtraMembersAreIgnored) {
  const Answer answer =
      shell.call(kLocal, greet_with(R"(,"name":"Ada","extra":[1,2],"more":{"a":null})"));
  EXPECT_EQ(answer.value, json("Hello, Ada! You've been greeted from C++!"));
}

TEST(GreetText, Greeting) {
  EXPECT_EQ(lumivar::greeting("Ada"), "Hello, Ada! You've been greeted from C++!");
  // An empty name is accepted as it is; no default is put in its place.
  EXPECT_EQ(lumivar::greeting(""), "Hello, ! You've been greeted from C++!");
}

}  // namespace
