// The URL parser against the web-platform-tests conformance data, plus what our own code relies
// on beyond it: origins of the addresses we use, the accessors we added, and robustness.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "oriel/url.hpp"

namespace oriel {
namespace {

using nlohmann::json;

// Entries of the conformance data that this build cannot pass, each with the reason.
struct KnownEntry {
  const char* input;
  const char* base;  // nullptr for no base
  const char* reason;
};
const std::vector<KnownEntry> kKnownEntries = {};

const KnownEntry* find_known(const std::string& input, const std::string* base) {
  for (const auto& known : kKnownEntries) {
    if (input != known.input) continue;
    if ((base == nullptr) != (known.base == nullptr)) continue;
    if (base != nullptr && *base != known.base) continue;
    return &known;
  }
  return nullptr;
}

json load_suite() {
  std::ifstream file(LUMIVAR_TESTDATA_DIR "/url/urltestdata.json");
  if (!file) return json();
  return json::parse(file);
}

// Compares one entry; returns what differs, empty when it passes.
std::string check_entry(const json& entry) {
  const std::string input = entry.at("input").get<std::string>();
  std::optional<Url> base;
  if (!entry.at("base").is_null()) {
    auto parsed_base = Url::parse(entry.at("base").get<std::string>());
    if (!parsed_base) return "base failed to parse: " + parsed_base.error().debug();
    base = std::move(parsed_base).value();
  }
  const auto url = Url::parse(input, base ? &*base : nullptr);
  if (entry.value("failure", false)) {
    return url ? "parsed as " + url->href() + " but must fail" : "";
  }
  if (!url) return "failed: " + url.error().debug();

  std::string differences;
  const auto compare = [&](const char* key, const std::string& actual) {
    if (!entry.contains(key)) return;
    const auto expected = entry.at(key).get<std::string>();
    if (actual != expected)
      differences += std::string(key) + ": got \"" + actual + "\", expected \"" + expected + "\"; ";
  };
  compare("href", url->href());
  compare("origin", url->origin());
  compare("protocol", url->protocol());
  compare("username", url->username());
  compare("password", url->password());
  compare("host", url->host());
  compare("hostname", url->hostname());
  compare("port", url->port());
  compare("pathname", url->pathname());
  compare("search", url->search());
  compare("hash", url->hash());

  // A URL's serialisation parses back to itself.
  const auto again = Url::parse(url->href());
  if (!again) {
    differences += "href does not parse again: " + again.error().debug();
  } else if (again->href() != url->href()) {
    differences += "href parses again as \"" + again->href() + "\"";
  }
  return differences;
}

TEST(UrlSuite, EveryEntryPassesOrIsListed) {
  const json suite = load_suite();
  ASSERT_TRUE(suite.is_array()) << "cannot read " LUMIVAR_TESTDATA_DIR "/url/urltestdata.json";
  int total = 0;
  int passed = 0;
  int known = 0;
  for (const auto& entry : suite) {
    if (!entry.is_object()) continue;  // comments
    ++total;
    const std::string input = entry.at("input").get<std::string>();
    const std::optional<std::string> base =
        entry.at("base").is_null()
            ? std::nullopt
            : std::optional<std::string>(entry.at("base").get<std::string>());
    const KnownEntry* listed = find_known(input, base ? &*base : nullptr);
    const std::string differences = check_entry(entry);
    if (differences.empty()) {
      ++passed;
      EXPECT_EQ(listed, nullptr) << "listed as known but passes, remove it from the list: "
                                 << json(input).dump();
    } else if (listed != nullptr) {
      ++known;
    } else {
      ADD_FAILURE() << "input " << json(input).dump() << " base "
                    << (base ? json(*base).dump() : "null") << ": " << differences;
    }
  }
  std::cout << "URL suite: " << passed << " of " << total << " passed, " << known
            << " listed as known\n";
  EXPECT_GT(total, 0);
}

TEST(UrlOrigin, AddressesTheClientUses) {
  const struct {
    const char* input;
    const char* origin;
  } cases[] = {
      {"https://workspace.lumivar.app/", "https://workspace.lumivar.app"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
      {"https://oriel.localhost/index.html", "https://oriel.localhost"},
      {"HTTPS://Workspace.Lumivar.APP:443/a?b#c", "https://workspace.lumivar.app"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"oriel://localhost/a", "null"},  // not a special scheme: an opaque origin
      {"file:///C:/x", "null"},
      {"data:text/html,hi", "null"},
      {"blob:https://workspace.lumivar.app/5f0c", "https://workspace.lumivar.app"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error().debug();
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

TEST(UrlAccessors, SchemeSpecialnessAndPortNumber) {
  const struct {
    const char* input;
    const char* scheme;
    bool special;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"http://127.0.0.1:8080/x", "http", true, 8080},
      {"https://workspace.lumivar.app:443/", "https", true,
       std::nullopt},  // the default port is no port
      {"wss://h:0/", "wss", true, 0},
      {"oriel://localhost/a", "oriel", false, std::nullopt},
      {"oriel://localhost:80/a", "oriel", false, 80},  // non-special schemes have no default port
      {"FILE:///tmp", "file", true, std::nullopt},
      {"mailto:x@y", "mailto", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error().debug();
    EXPECT_EQ(url->scheme(), c.scheme) << c.input;
    EXPECT_EQ(url->is_special(), c.special) << c.input;
    EXPECT_EQ(url->port_number(), c.port) << c.input;
  }
}

TEST(UrlAccessors, DefaultConstructedUrlIsEmpty) {
  // Settings hold a Url in a variant, so an unparsed Url can be observed; it reads as empty.
  const Url url;
  EXPECT_EQ(url.href(), "");
  EXPECT_EQ(url.protocol() + url.username() + url.password() + url.host() + url.hostname() +
                url.port() + url.pathname() + url.search() + url.hash(),
            "");
  EXPECT_EQ(url.scheme(), "");
  EXPECT_FALSE(url.is_special());
  EXPECT_EQ(url.origin(), "null");
}

TEST(UrlErrors, FailuresAreUrlErrorsWithTheirReason) {
  const struct {
    const char* input;
    const char* reason;
  } cases[] = {
      {"", "relative URL without a base"},
      {"/just/a/path", "relative URL without a base"},
      {"http://", "missing host"},
      {"http://user@/", "credentials without a host"},
      {"http://h:65536/", "port out of range"},
      {"http://h:8x/", "invalid port"},
      {"http://[::1/", "unclosed IPv6 address"},
      {"http://[1:2:3]/", "invalid IPv6 address"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://a b/", "forbidden code point in host"},
      {"http://\xE2\x80\x8Dx/", "invalid international domain name"},  // a joiner out of context
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_FALSE(url) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.error().kind, oriel::ErrorKind::Url) << c.input;
    EXPECT_EQ(url.error().message, c.reason) << c.input;
  }
  const auto base = Url::parse("mailto:someone@example.com");
  ASSERT_TRUE(base);
  const auto relative = Url::parse("x", &*base);
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().message, "relative URL against a base URL with an opaque path");
}

TEST(UrlRobustness, IllFormedUtf8IsReadAsReplacementCharacters) {
  const struct {
    std::string input;
    const char* href;
  } cases[] = {
      {"http://h/a\xFF"
       "b",
       "http://h/a%EF%BF%BDb"},
      {"http://h/\xE2\x82", "http://h/%EF%BF%BD"},      // truncated sequence at the end
      {"http://h/\xE2\x82/x", "http://h/%EF%BF%BD/x"},  // truncated before a delimiter
      {"http://h/?\xED\xA0\x80", "http://h/?%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // an encoded surrogate
      {"x:\xC0\xAF#\xF4\x90\x80\x80", "x:%EF%BF%BD%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://h/\xF0\x9F\x98\x80", "http://h/%F0%9F%98%80"},  // well-formed: encoded as is
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << json(c.input).dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(url->href(), c.href);
  }
  EXPECT_FALSE(Url::parse("http://\xFF/")) << "an ill-formed domain is no domain";
}

// Re-parsing a successful result must give the same href, and the href must be ASCII.
void expect_stable(const std::string& input, const Url* base) {
  const auto url = Url::parse(input, base);
  if (!url) return;
  for (char c : url->href()) {
    // Spaces stay in opaque paths; nothing else outside printable ASCII remains.
    ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
        << "non-ASCII or control byte in "
        << json(url->href()).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  const auto again = Url::parse(url->href());
  ASSERT_TRUE(again) << url->href() << ": " << again.error().debug();
  EXPECT_EQ(again->href(), url->href());
  (void)url->origin();
}

TEST(UrlRobustness, RandomInputNeverCrashesAndResultsAreStable) {
  // Pieces that steer the parser into its states, mixed with bytes of every kind.
  const std::vector<std::string> pieces = {
      "http:",
      "https:",
      "file:",
      "ws:",
      "x:",
      "blob:",
      "//",
      "/",
      "\\",
      "..",
      ".",
      "%2e",
      "%2E",
      "?",
      "#",
      "@",
      ":",
      "[",
      "]",
      "::",
      "1",
      "0x",
      "255",
      ".",
      "C:",
      "c|",
      "a",
      "xn--",
      "%",
      "%41",
      "%zz",
      " ",
      "\t",
      "\n",
      std::string(1, '\0'),
      "\x7F",
      "\xC3\xA9",
      "\xE2\x80\x8D",
      "\xFF",
      "\xF0\x9F",
      "\xD7\x90",
      "\xEF\xBC\x8E",
      "localhost",
      "127.0.0.1",
      "[::ffff:1.2.3.4]",
      "^",
      "|",
      "'",
      "\"",
      "<",
      ">",
      "`",
      "{",
      "}",
  };
  const auto base = Url::parse("https://workspace.lumivar.app/dir/page?q#f");
  const auto file_base = Url::parse("file:///C:/dir/file");
  const auto opaque_base = Url::parse("mailto:a@b");
  ASSERT_TRUE(base && file_base && opaque_base);
  std::mt19937 random(20240601);  // fixed seed: failures reproduce
  for (int i = 0; i < 20000; ++i) {
    std::string input;
    const int count = static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) input += pieces[random() % pieces.size()];
    expect_stable(input, nullptr);
    expect_stable(input, &*base);
    expect_stable(input, &*file_base);
    expect_stable(input, &*opaque_base);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "input " << json(input).dump(-1, ' ', false, json::error_handler_t::replace);
      return;
    }
  }
}

TEST(UrlRobustness, VeryLongAndDeeplyRepeatedInput) {
  const std::string many_dots = "http://h/" + [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "../";
    return s;
  }() + "x";
  auto url = Url::parse(many_dots);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "http://h/x");

  url = Url::parse("http://" + std::string(100000, '@') + "h/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->username().size(), 3u * 99999);

  EXPECT_FALSE(Url::parse("http://" + std::string(100000, '[') + "/"));
  url = Url::parse("x:" + std::string(1 << 20, 'a'));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->pathname().size(), 1u << 20);
  url = Url::parse("http://" + std::string(70000, 'a') + ".com/");  // no DNS length limits
  ASSERT_TRUE(url);
  // Through ICU: labels longer than DNS allows are fine, up to ICU's own limit.
  url = Url::parse("http://\xC3\xA9" + std::string(900, 'a') + ".com/");
  ASSERT_TRUE(url) << url.error().debug();
  EXPECT_EQ(url->hostname(), "xn--" + std::string(900, 'a') + "-9h1f.com");
  url = Url::parse("http://\xC3\xA9" + std::string(70000, 'a') + ".com/");
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().message, "international domain name label too long");
}

TEST(UrlRobustness, ParsesConcurrently) {
  // Each thread has its own scratch space; ICU's processor is shared.
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"http://B\xC3\xBC"
       "cher.example/a/../b?c#d",
       "http://xn--bcher-kva.example/b?c#d"},
      {"https://workspace.lumivar.app/", "https://workspace.lumivar.app/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"file:///C|/x/../y", "file:///C:/y"},
  };
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const auto& c = cases[(i + t) % 4];
        const auto url = Url::parse(c.input);
        if (!url || url->href() != c.href) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace oriel
