// Cases that the icu.dll test double must answer exactly as ICU does. The same program is built
// on Linux against the real library, so the expectations are checked against ICU itself, and
// for Windows against the double, which the Windows test programs load under Wine.
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the ICU C entry points for UTF conversion, regular expressions, IDNA and character
// properties, mostly with tables of inputs and exact expected answers. The helpers utf16 and utf8
// convert through the same library that is being tested, so a conversion fault also shows up in
// the regex cases, whose patterns and texts pass through them. A regex case goes through find,
// which opens, clones, searches and closes, and reports offsets in UTF-16 units. ICU calls do
// nothing once their status holds a failure, so the status is set back to U_ZERO_ERROR before a
// call that must run after an expected error.
std::u16string utf16(const std::string& text) {
  // UTF-16 never needs more units than the UTF-8 input has bytes, even when each bad byte becomes
  // one U+FFFD; the extra unit leaves room for the terminator.
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  // Cuts off the terminator and the unused tail, so that comparisons see the converted text alone.
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The reverse of utf16. One UTF-16 unit becomes at most three bytes, and a surrogate pair becomes
// four bytes for two units, so three bytes per unit plus a terminator is enough.
std::string utf8(const std::u16string& text) {
  std::string out(text.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

TEST(IcuDouble, Utf8ToUtf16ReplacesEachMaximalSubpart) {
  struct Case {
    std::string in;
    std::u16string out;
    int substitutions;
  };
  // Literals such as "a\xFF" "b" are split because a hex escape takes in all the hex digits that
  // follow it, and b is one. A cut-off but well-begun sequence counts once: F0 9F 98 gives one
  // U+FFFD. In C0 AF neither byte can start a sequence, so it gives two.
  const std::vector<Case> cases = {
      {"plain", u"plain", 0},
      {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E4\u20AC\U0001F600", 0},
      {"a\xFF"
       "b",
       u"a\uFFFDb", 1},
      {"\xE2\x82"
       "x",
       u"\uFFFDx", 1},                             // truncated sequence: one replacement
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", 3},  // encoded surrogate: each byte
      {"\xF0\x9F\x98", u"\uFFFD", 1},
      {"\xC0\xAF", u"\uFFFD\uFFFD", 2},  // overlong
  };
  for (const Case& c : cases) {
    char16_t buffer[32];
    // Starting at -1 makes a count that was never stored differ from an expected 0.
    int32_t length = -1, substitutions = -1;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(buffer, 32, &length, c.in.data(), static_cast<int32_t>(c.in.size()),
                         0xFFFD, &substitutions, &status);
    // Stops here on failure because length is used to build a string below. The check is for
    // U_ZERO_ERROR and not just success, so a warning about a missing terminator fails too.
    ASSERT_EQ(status, U_ZERO_ERROR) << u_errorName(status);
    EXPECT_EQ(std::u16string(buffer, static_cast<std::size_t>(length)), c.out) << c.in;
    EXPECT_EQ(substitutions, c.substitutions) << c.in;
  }
}

TEST(IcuDouble, ConversionPreflightsTerminatesAndRefuses) {
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Preflighting: with no buffer and capacity 0 the call reports overflow but still stores the
  // length that is needed, 3.
  u_strFromUTF8(nullptr, 0, &length, "abc", 3, &status);
  EXPECT_EQ(status, U_BUFFER_OVERFLOW_ERROR);
  EXPECT_EQ(length, 3);

  // Room for the three letters but not for a terminator, which is a warning and not an error. The
  // length -1 asks the library to find the end of the input itself.
  char16_t exact[3];
  status = U_ZERO_ERROR;
  u_strFromUTF8(exact, 3, &length, "abc", -1, &status);
  EXPECT_EQ(status, U_STRING_NOT_TERMINATED_WARNING);

  status = U_ZERO_ERROR;
  u_strFromUTF8(exact, 3, &length, "a\xFF", 2, &status);  // no substitute: refused
  EXPECT_EQ(status, U_INVALID_CHAR_FOUND);

  // A high surrogate followed by an ordinary letter cannot be encoded. The plain function refuses
  // it, while the WithSub variant behind utf8 writes U+FFFD, bytes EF BF BD, in its place.
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  char out[8];
  status = U_ZERO_ERROR;
  u_strToUTF8(out, 8, &length, lone, 3, &status);
  EXPECT_EQ(status, U_INVALID_CHAR_FOUND);
  EXPECT_EQ(utf8(std::u16string(lone, 3)),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_STREQ(u_errorName(U_REGEX_MISMATCHED_PAREN), "U_REGEX_MISMATCHED_PAREN");
}

struct Search {
  bool found;
  int32_t start, end;
};

// Returns the first match at or after index 0, or {false, -1, -1}. The search runs on a clone
// whose original is already closed, so the clone must not depend on the original's lifetime.
Search find(const std::string& pattern, const std::string& text, uint32_t flags = 0) {
  // Both strings must outlive the clone: uregex_setText keeps a pointer to the caller's text and
  // does not copy it.
  const std::u16string p = utf16(pattern), t = utf16(text);
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  URegularExpression* re =
      uregex_open(p.data(), static_cast<int32_t>(p.size()), flags, &where, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << pattern << ": " << u_errorName(status);
  // A failed open gives no expression to clone or close.
  if (U_FAILURE(status)) return {false, -1, -1};
  URegularExpression* clone = uregex_clone(re, &status);
  uregex_close(re);
  uregex_setText(clone, t.data(), static_cast<int32_t>(t.size()), &status);
  Search result{static_cast<bool>(uregex_find(clone, 0, &status)), -1, -1};
  if (result.found) {
    result.start = uregex_start(clone, 0, &status);
    result.end = uregex_end(clone, 0, &status);
  }
  EXPECT_TRUE(U_SUCCESS(status)) << pattern << ": " << u_errorName(status);
  uregex_close(clone);
  return result;
}

TEST(IcuDouble, ShellOpenPatternAndItsSubset) {
  const std::string scope = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
  struct Case {
    std::string pattern, text;
    bool found;
    int32_t start, end;
    uint32_t flags;
  };
  // Offsets count UTF-16 units, not bytes: the host with two accented letters has 16 bytes but
  // ends at 14. Without UREGEX_UNIX_LINES a carriage return also ends a line, so the same text
  // matches with the flag and fails without it. In "a\n", $ matches before the final line end,
  // which gives 0 to 1.
  const std::vector<Case> cases = {
      {scope, "https://lumivar.app/", true, 0, 20, UREGEX_UNIX_LINES},
      {scope, "http://x.y", true, 0, 10, UREGEX_UNIX_LINES},
      {scope, "mailto:someone@example.org", true, 0, 26, UREGEX_UNIX_LINES},
      {scope, "tel:123", true, 0, 7, UREGEX_UNIX_LINES},
      {scope, "https://\xC3\xA9t\xC3\xA9.fr", true, 0, 14, UREGEX_UNIX_LINES},  // \w beyond ASCII
      {scope, "https://", false, -1, -1, UREGEX_UNIX_LINES},
      {scope, "https://a", false, -1, -1, UREGEX_UNIX_LINES},  // .+ needs one more
      {scope, "file:///etc/passwd", false, -1, -1, UREGEX_UNIX_LINES},
      {scope, "javascript:alert(1)", false, -1, -1, UREGEX_UNIX_LINES},
      {scope, " https://x.y", false, -1, -1, UREGEX_UNIX_LINES},
      {scope, "https://x\ny", false, -1, -1, UREGEX_UNIX_LINES},  // . stops at a line end
      {scope, "https://x\ry", true, 0, 11, UREGEX_UNIX_LINES},    // only \n ends a line here
      {scope, "https://x\ry", false, -1, -1, 0},
      {"b+", "aabbbc", true, 2, 5, 0},
      {"b+?", "aabbbc", true, 2, 3, 0},
      {"a{2,3}", "aaaa", true, 0, 3, 0},
      {"(?:ab)*c", "ababc", true, 0, 5, 0},
      {"[^a-c]x", "axbxdx", true, 4, 6, 0},
      {"[\\d_]+", "ab_12c", true, 2, 5, 0},
      {"\\bcat\\b", "concat cat", true, 7, 10, 0},
      {"CAT", "a cat", true, 2, 5, UREGEX_CASE_INSENSITIVE},
      {"^b$", "a\nb\nc", true, 2, 3, UREGEX_MULTILINE},
      {"a$", "a\n", true, 0, 1, 0},
      {"x|y|z", "--z", true, 2, 3, 0},
      {"\\u00e9", "caf\xC3\xA9", true, 3, 4, 0},
      {".", "\xF0\x9F\x98\x80", true, 0, 2, 0},  // one code point, two UTF-16 units
  };
  for (const Case& c : cases) {
    const Search s = find(c.pattern, c.text, c.flags);
    // The offsets are compared even when nothing should be found; find then returns -1 for both,
    // as the table expects.
    EXPECT_EQ(s.found, c.found) << c.pattern << " in " << c.text;
    EXPECT_EQ(s.start, c.start) << c.pattern << " in " << c.text;
    EXPECT_EQ(s.end, c.end) << c.pattern << " in " << c.text;
  }
}

TEST(IcuDouble, RegexErrorsAndMatchState) {
  struct Case {
    std::string pattern;
    UErrorCode error;
  };
  // Each pattern breaks one syntax rule and must yield its own error code, not a general failure.
  const std::vector<Case> cases = {
      {"(a", U_REGEX_MISMATCHED_PAREN}, {"a)", U_REGEX_MISMATCHED_PAREN},
      {"*a", U_REGEX_RULE_SYNTAX},      {"[a", U_REGEX_MISSING_CLOSE_BRACKET},
      {"a{3,2}", U_REGEX_MAX_LT_MIN},   {"[z-a]", U_REGEX_INVALID_RANGE},
  };
  for (const Case& c : cases) {
    const std::u16string p = utf16(c.pattern);
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    URegularExpression* re =
        uregex_open(p.data(), static_cast<int32_t>(p.size()), 0, &where, &status);
    EXPECT_EQ(status, c.error) << c.pattern << ": " << u_errorName(status);
    // A failed open returns null, so there is nothing to close in this loop.
    EXPECT_EQ(re, nullptr);
  }

  // One group per alternative shows that a group which took no part in the match reports -1. In
  // "xbab" the matches are b at 1, a at 2 and b at 3.
  const std::u16string p = u"(a)|(b)", t = u"xbab";
  UErrorCode status = U_ZERO_ERROR;
  URegularExpression* re = uregex_open(p.data(), -1, 0, nullptr, &status);
  ASSERT_EQ(status, U_ZERO_ERROR);
  // Group 0, the whole match, is not counted.
  EXPECT_EQ(uregex_groupCount(re, &status), 2);
  uregex_find(re, 0, &status);
  EXPECT_EQ(status, U_REGEX_INVALID_STATE);  // no text yet
  // Clears the expected error; from here on one status runs through all the calls and is checked
  // at the end.
  status = U_ZERO_ERROR;
  uregex_setText(re, t.data(), -1, &status);
  // Must succeed before going on, since the group offsets below can be asked for only while there
  // is a current match.
  ASSERT_TRUE(uregex_find(re, 0, &status));
  EXPECT_EQ(uregex_start(re, 1, &status), -1);
  EXPECT_EQ(uregex_start(re, 2, &status), 1);
  ASSERT_TRUE(uregex_findNext(re, &status));
  EXPECT_EQ(uregex_start(re, 1, &status), 2);
  ASSERT_TRUE(uregex_findNext(re, &status));
  EXPECT_EQ(uregex_start(re, 0, &status), 3);
  // Running out of matches is an ordinary false result and leaves the status alone.
  EXPECT_FALSE(uregex_findNext(re, &status));
  // uregex_matches needs the whole text to match, and "xbab" does not. uregex_lookingAt needs a
  // match only at its start index, and index 1 holds b.
  EXPECT_FALSE(uregex_matches(re, 0, &status));
  EXPECT_TRUE(uregex_lookingAt(re, 1, &status));
  EXPECT_EQ(status, U_ZERO_ERROR);
  uregex_close(re);
}

TEST(IcuDouble, IdnaForAsciiHosts) {
  struct Case {
    std::string in, ascii;
    uint32_t errors;
  };
  // Name errors come back beside the converted text, not instead of it: the label of 64 letters is
  // one over the limit of 63 and is still written out. The final dot of "example.com." is no empty
  // label, while the gap in "a..b" is.
  const std::vector<Case> cases = {
      {"Workspace.Lumivar.APP", "workspace.lumivar.app", 0},
      {"example.com.", "example.com.", 0},
      {"a..b", "a..b", UIDNA_ERROR_EMPTY_LABEL},
      {"-x.y", "-x.y", UIDNA_ERROR_LEADING_HYPHEN},
      {"xn--nxasmq6b.com", "xn--nxasmq6b.com", 0},
      {"xn--bcher-kva.example", "xn--bcher-kva.example", 0},
      {"xn--mnchen-3ya.de", "xn--mnchen-3ya.de", 0},
      {"under_score.test", "under_score.test", 0},
      {std::string(64, 'a') + ".com", std::string(64, 'a') + ".com", UIDNA_ERROR_LABEL_TOO_LONG},
  };
  UErrorCode status = U_ZERO_ERROR;
  // UIDNA_USE_STD3_RULES is left out, which is why the underscore in the table passes without an
  // error.
  UIDNA* idna =
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                      &status);
  ASSERT_EQ(status, U_ZERO_ERROR);
  for (const Case& c : cases) {
    char out[300];
    // The initializer fills in the structure's size, which the call checks before it writes any
    // results.
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    const int32_t length = uidna_nameToASCII_UTF8(
        idna, c.in.data(), static_cast<int32_t>(c.in.size()), out, sizeof out, &info, &status);
    // The status covers faults of the call itself, so it stays zero even for the rows with name
    // errors; those appear in info.errors.
    ASSERT_EQ(status, U_ZERO_ERROR) << c.in << ": " << u_errorName(status);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), c.ascii) << c.in;
    EXPECT_EQ(info.errors, c.errors) << c.in;
  }

  char out[64];
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  const int32_t length =
      uidna_nameToUnicodeUTF8(idna, "xn--bcher-kva.example", -1, out, sizeof out, &info, &status);
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)),
            "b\xC3\xBC"
            "cher.example");
  EXPECT_EQ(info.errors, 0u);

  info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  // The exclamation mark is no Punycode digit, so decoding fails. Only that bit is tested, because
  // the label left undecoded also has hyphens in places three and four, which the double flags as
  // well.
  uidna_nameToASCII_UTF8(idna, "xn--ab!.b", -1, out, sizeof out, &info, &status);
  EXPECT_NE(info.errors & UIDNA_ERROR_PUNYCODE, 0u);

  info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  // The bytes are U+200D at the very start of the label, where no virama can precede it.
  uidna_nameToASCII_UTF8(idna, "\xE2\x80\x8Dx", -1, out, sizeof out, &info,
                         &status);  // a joiner out of context
  EXPECT_EQ(info.errors, static_cast<uint32_t>(UIDNA_ERROR_CONTEXTJ));

  // The accented letter makes the label non-ASCII, which brings the limit of 1000 code points into
  // play. With it the labels have 901 and 1201 code points, so only the second fails through the
  // status; the first is merely too long for DNS, an entry in info.errors.
  for (const std::size_t letters : {900u, 1200u}) {
    const std::string label = "\xC3\xA9" + std::string(letters, 'a') + ".com";
    std::string long_out(2000, '\0');
    info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    uidna_nameToASCII_UTF8(idna, label.data(), -1, long_out.data(), 2000, &info, &status);
    EXPECT_EQ(status, letters < 1000 ? U_ZERO_ERROR : U_INPUT_TOO_LONG_ERROR) << letters;
  }
  uidna_close(idna);
}

TEST(IcuDouble, CharacterProperties) {
  struct Case {
    UChar32 c;
    bool alphabetic;
    int8_t type;
  };
  // A newline counts as both control and space, and its category must be control. U+0663 is a
  // digit outside ASCII, and digits must not read as alphabetic.
  const std::vector<Case> cases = {
      {U'a', true, U_LOWERCASE_LETTER},      {U'Q', true, U_UPPERCASE_LETTER},
      {0x00E9, true, U_LOWERCASE_LETTER},    {0x4E2D, true, U_OTHER_LETTER},
      {U'7', false, U_DECIMAL_DIGIT_NUMBER}, {0x0663, false, U_DECIMAL_DIGIT_NUMBER},
      {U' ', false, U_SPACE_SEPARATOR},      {U'\n', false, U_CONTROL_CHAR},
  };
  for (const Case& c : cases) {
    // UBool is an integer type, so the cast makes the comparison one of truth values.
    EXPECT_EQ(static_cast<bool>(u_hasBinaryProperty(c.c, UCHAR_ALPHABETIC)), c.alphabetic)
        << std::hex << c.c;
    EXPECT_EQ(u_charType(c.c), c.type) << std::hex << c.c;
  }
}

}  // namespace
