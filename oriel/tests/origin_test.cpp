// The internal-origin handler on tables made for the purpose: what the compiled-in site cannot
// show (keys under odd paths, broken streams, a table without a page, sniffed types).
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asset_stored_stream.hpp"
#include "oriel/internal_origin.hpp"

namespace {

using namespace std::string_literals;
using oriel::AssetEntry;
using oriel::AssetTable;
using oriel::InternalOriginHandler;
using oriel::testing_support::stored_stream;

// Serves both as the handler's own origin and as the prefix of the requested addresses, so the two
// match in every test.
constexpr std::string_view kOrigin = oriel::kLinuxInternalOrigin;

oriel::WebRequest request_for(std::string url) {
  oriel::WebRequest request;
  request.url = std::move(url);
  return request;
}

// The handler's sink holds this fixture's address and appends to lines, so a fixture must stay
// where it was built. lines is declared first and therefore outlives the handler that writes to
// it.
struct Fixture {
  std::vector<std::string> lines;
  InternalOriginHandler handler;

  // The built table is dereferenced without a check, so the entries passed in must be ones that
  // AssetTable::build accepts.
  explicit Fixture(std::vector<AssetEntry> entries)
      : handler(std::make_shared<const AssetTable>(*AssetTable::build(std::move(entries))),
                std::string(kOrigin), "https://workspace.test",
                [this](std::string_view line) { lines.emplace_back(line); }) {}

  // The path is appended as it is, with its percent escapes and odd bytes, and has to bring its
  // own leading slash. An empty result means the handler gave no answer.
  std::optional<oriel::WebResponse> get(const std::string& path) {
    return handler(request_for(std::string(kOrigin) + path));
  }
};

// Relies on the content type being the first header of a response; a new header placed before it
// would break the type checks.
std::string type_of(const oriel::WebResponse& response) { return response.headers.at(0).second; }

const std::string kPage = "<!doctype html><title>p</title>";

// Empty and "." segments drop out, and a backslash separates like a slash. Escapes are decoded
// before the split, so `/a%2Fb%5cc` becomes /a/b/c. In the last case resolving ".." would also
// lead to /a/b/c and "abc"; because it is kept, no key matches and the index page is served.
TEST(Origin, NormalisesTheNameIntoAKey) {
  Fixture f({{"/index.html", stored_stream(kPage)},
             {"/a/b/c", stored_stream("abc")},
             {"/caf\xC3\xA9.txt", stored_stream("coffee")},
             {"/..", stored_stream("dots")}});
  const std::pair<const char*, const char*> cases[] = {
      {"/a//b/./c", "abc"},
      {"/a/b/c/", "abc"},
      {"/./a\\b//c", "abc"},
      {"/a%2Fb%5cc", "abc"},
      {"/caf%C3%A9.txt", "coffee"},
      {"/caf\xC3\xA9.txt", "coffee"},
      {"/..", "dots"},                 // ".." is kept, so it finds a key of its own
      {"/a/../a/b/c", kPage.c_str()},  // and never resolved
  };
  for (const auto& [path, body] : cases) {
    const auto response = f.get(path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->body, body) << path;
  }
}

TEST(Origin, TriesTheFallbacksInOrder) {
  Fixture f({{"/index.html", stored_stream(kPage)},
             {"/guide.html", stored_stream("<p>guide")},
             {"/guide/index.html", stored_stream("<p>guide index")},
             {"/docs/index.html", stored_stream("<p>docs")}});
  struct Case {
    const char* path;
    const char* body;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"/guide", "<p>guide", {"Asset `guide` not found; fallback to guide.html\n"}},
      {"/docs", "<p>docs", {"Asset `docs` not found; fallback to docs.html\n"}},
      {"/docs/", "<p>docs", {"Asset `docs` not found; fallback to docs.html\n"}},
      {"/nothing", kPage.c_str(), {"Asset `nothing` not found; fallback to nothing.html\n"}},
      {"/guide.html", "<p>guide", {}},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so lines left by the previous request would otherwise count
    // against this one.
    f.lines.clear();
    const auto response = f.get(c.path);
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->body, c.body) << c.path;
    EXPECT_EQ(type_of(*response), "text/html") << c.path;
    // The whole list is compared: a request logs one line however many candidates fail after the
    // first, and none when its own name is found.
    EXPECT_EQ(f.lines, c.lines) << c.path;
  }
}

TEST(Origin, BrokenStreamMovesToTheNextCandidate) {
  auto broken = stored_stream("<p>broken");
  // Without its last byte the stored stream is incomplete: the key is still in the table, but its
  // content cannot be read back.
  broken.pop_back();
  Fixture f({{"/index.html", stored_stream(kPage)},
             {"/broken", broken},
             {"/broken.html", stored_stream("<p>next")}});
  const auto response = f.get("/broken");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "<p>next");
  // An unreadable entry is logged just like a missing one.
  EXPECT_EQ(f.lines,
            std::vector<std::string>{"Asset `broken` not found; fallback to broken.html\n"});
}

TEST(Origin, NoAnswerWithoutAPage) {
  // With no /index.html the chain of fallbacks has no end to land on, so these names get no answer
  // at all. The request for /main.js shows that the table itself still serves.
  Fixture f({{"/main.js", stored_stream("let a;")}});
  EXPECT_FALSE(f.get("/").has_value());
  EXPECT_FALSE(f.get("/index.html").has_value());
  EXPECT_FALSE(f.get("/other").has_value());
  EXPECT_TRUE(f.get("/main.js").has_value());
  // A null table is a permitted argument and leads to no answer.
  const InternalOriginHandler without_table(nullptr, std::string(kOrigin),
                                            "https://workspace.test");
  EXPECT_FALSE(without_table(request_for(std::string(kOrigin) + "/")).has_value());
}

TEST(Origin, EmptyFileHasNoBody) {
  // An empty file counts as found. If it were taken for a miss, the index page would be served and
  // the body would not be empty.
  Fixture f({{"/index.html", stored_stream(kPage)}, {"/empty.txt", stored_stream("")}});
  const auto response = f.get("/empty.txt");
  ASSERT_TRUE(response);
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(type_of(*response), "text/plain");
}

TEST(Origin, RepairsPagesOnly) {
  // The byte E9 alone is not valid UTF-8. In the page it becomes U+FFFD, the bytes EF BF BD; in
  // the binary file it must pass untouched. The s suffix keeps the trailing NUL in the data and in
  // the comparison.
  Fixture f({{"/index.html", stored_stream("<p>caf\xE9</p>")},
             {"/data.bin", stored_stream("\xE9\xFF\x00"s)}});
  EXPECT_EQ(f.get("/")->body, "<p>caf\xEF\xBF\xBD</p>");
  EXPECT_EQ(f.get("/data.bin")->body, "\xE9\xFF\x00"s);
}

TEST(Origin, TypeFromTheSnifferThenFromTheRequestedName) {
  // The signature is followed by NUL bytes, and without the s suffix the string would end at the
  // first of them.
  const std::string png = "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s;
  Fixture f({{"/index.html", stored_stream(kPage)},
             {"/picture", stored_stream(png)},
             {"/picture.svg", stored_stream(png)},
             {"/marked.css", stored_stream("\xEF\xBB\xBF:root{}")},
             {"/page.json", stored_stream("<html><body>")},
             {"/data.json", stored_stream("{\"a\":1}")},
             {"/shell.txt", stored_stream("#!/bin/sh\n")}});
  const std::pair<const char*, const char*> cases[] = {
      {"/picture", "image/png"},          // sniffed: no extension needed
      {"/picture.svg", "image/svg+xml"},  // ".svg" is never sniffed
      {"/marked.css", "text/css"},  // a byte-order mark says only text/plain: the name decides
      {"/page.json", "text/html"},  // markup wins over the name
      {"/data.json", "application/json"}, {"/shell.txt", "text/x-shellscript"},
      {"/index.html", "text/html"},
  };
  for (const auto& [path, type] : cases) {
    const auto response = f.get(path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(type_of(*response), type) << path;
  }
}

TEST(Origin, TypeFollowsTheRequestedNameNotTheServedKey) {
  // The body has no markup on purpose: sniffed markup wins over the name and would make all three
  // text/html. As it is, one served page takes its type from each requested name, even for a
  // stylesheet that does not exist.
  Fixture f({{"/index.html", stored_stream("plain words, no markup")}});
  EXPECT_EQ(type_of(*f.get("/")), "text/html");
  EXPECT_EQ(type_of(*f.get("/missing.css")), "text/css");
  EXPECT_EQ(type_of(*f.get("/missing.json")), "application/json");
}

// The bound is 256 bytes, counted after escaping, with the three-byte ellipsis included. A name of
// 257 letters keeps 253. For two-byte characters, and for line feeds shown as a backslash and an
// n, 126 units take 252 bytes and a 127th would make 254, so 126 remain.
TEST(Origin, DiagnosticLineShowsTheNameEscapedAndBounded) {
  Fixture f({{"/index.html", stored_stream(kPage)}});
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string a256(256, 'a');
  const std::string e200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "%C3%A9";
    return s;
  }();
  const std::string lf200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "%0A";
    return s;
  }();
  const std::string e126 = [] {
    std::string s;
    for (int i = 0; i < 126; ++i) s += "\xC3\xA9";
    return s;
  }();
  const std::string lf126 = [] {
    std::string s;
    for (int i = 0; i < 126; ++i) s += "\\n";
    return s;
  }();
  const std::pair<std::string, std::string> cases[] = {
      {"/x%0A[systemd]%20Forged%20line", "x\\n[systemd] Forged line"},
      {"/a%0D%0Ab%09c", "a\\r\\nb\\tc"},
      {"/esc%1B[2Jbell%07nul%00del%7F", "esc\\x1b[2Jbell\\x07nul\\x00del\\x7f"},
      {"/nel%C2%85csi%C2%9Bnbsp%C2%A0", "nel\\u0085csi\\u009bnbsp\xC2\xA0"},
      {"/ls%E2%80%A8ps%E2%80%A9", "ls\\u2028ps\\u2029"},
      // Embeddings, overrides and isolates, which would show the rest of the line reordered.
      {"/rlo%E2%80%AEgpj.exe", "rlo\\u202egpj.exe"},
      {"/lre%E2%80%AAple%E2%80%ACpdf", "lre\\u202aple\\u202cpdf"},
      {"/isolates%E2%81%A6%E2%81%A7%E2%81%A8%E2%81%A9", "isolates\\u2066\\u2067\\u2068\\u2069"},
      {"/marks%E2%80%8E%E2%80%AF", "marks\xE2\x80\x8E\xE2\x80\xAF"},  // not among them
      {"/back%5Cslash%5Cn", "back\\\\slash\\\\n"},  // an escape's own backslash is escaped too
      {"/caf%C3%A9%20%F0%9F%8E%89", "caf\xC3\xA9 \xF0\x9F\x8E\x89"},
      {"/" + a256, a256},                                    // at the bound: whole
      {"/" + a256 + "b", std::string(253, 'a') + ellipsis},  // over it: cut, with the mark
      {"/" + e200, e126 + ellipsis},                         // never inside a character
      {"/" + lf200, lf126 + ellipsis},                       // nor inside an escape
      {"/" + std::string(1 << 20, 'n'), std::string(253, 'n') + ellipsis},
  };
  for (const auto& [path, shown] : cases) {
    f.lines.clear();
    ASSERT_TRUE(f.get(path)) << path.substr(0, 80);
    // The name is cut before .html is added, so the suffix still shows after the ellipsis.
    EXPECT_EQ(f.lines, std::vector<std::string>{"Asset `" + shown + "` not found; fallback to " +
                                                shown + ".html\n"})
        << path.substr(0, 80);
  }
}

TEST(Origin, DefaultSinkIsStandardError) {
  const InternalOriginHandler handler(std::make_shared<const AssetTable>(*AssetTable::build(
                                          {{"/index.html", stored_stream(kPage)}})),
                                      std::string(kOrigin), "https://workspace.test");
  // Capturing has to begin before the request, since the line is written while the handler runs.
  testing::internal::CaptureStderr();
  const auto response = handler(request_for(std::string(kOrigin) + "/Main.js"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Asset `Main.js` not found; fallback to Main.js.html\n");
  // Checked only after the capture has been collected; a failed assertion returns at once and
  // would otherwise leave standard error redirected.
  ASSERT_TRUE(response);
}

}  // namespace
