// The internal origin answering from the compiled-in site, at both internal origins, and through
// lumivar-dev request.
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_settings.hpp"
#ifndef _WIN32
#include "dev_tool.hpp"
#endif
#include "oriel/internal_origin.hpp"
#include "oriel/url.hpp"
#include "site_assets.hpp"

namespace {

// Binary mode keeps line endings as stored, since the result is compared byte for byte. A file
// that cannot be opened reads as an empty string, which then shows up as a body mismatch.
std::string site_file(const std::string& name) {
  std::ifstream in(std::string(LUMIVAR_SITE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

oriel::WebRequest request_for(std::string url) {
  oriel::WebRequest request;
  request.url = std::move(url);
  return request;
}

// The parse result is dereferenced unchecked, so the workspace address has to be a valid URL.
std::string workspace_origin() { return oriel::Url::parse(lumivar::kWorkspaceAddress)->origin(); }

struct Served {
  std::optional<oriel::WebResponse> response;
  std::vector<std::string> lines;  // what went to standard error
};

// A new handler is built for each request, so the collected lines belong to this request alone.
// The callback writes into the local result by reference, which works because the handler does not
// outlive the function. Each line is copied into a string, as the view is only lent for the call.
Served serve(std::string_view origin, const oriel::WebRequest& request) {
  Served served;
  const oriel::InternalOriginHandler handler(
      lumivar::site_assets(), std::string(origin), workspace_origin(),
      [&](std::string_view line) { served.lines.emplace_back(line); });
  served.response = handler(request);
  return served;
}

// Names are compared with their case and the first match wins. The placeholder for an absent
// header lets a test compare against it and makes a failure readable.
std::string header(const oriel::WebResponse& response, std::string_view name) {
  for (const auto& [n, v] : response.headers) {
    if (n == name) return v;
  }
  return "(none)";
}

// One requested path and what must come back for it. The served file and the content type are
// given apart because they need not agree when the page stands in for a missing file.
struct OriginCase {
  const char* what;
  std::string path;  // appended to the internal origin; a full URL when it has "://"
  const char* file;  // the site file whose bytes are served
  const char* type;
  const char* fallback_name;  // the name in the one standard-error line, or null for none
};

// The rows fix how a path becomes a key. Query and fragment are cut, percent escapes decoded,
// backslashes read as slashes, a trailing slash dropped, and empty or single-dot segments skipped.
// A `..` segment is kept, so `/assets/../main.js` finds nothing and gets the page. The fallback
// line shows the name before segments are skipped: `a//b/./c`. In the last row %FF is no valid
// UTF-8 and becomes the three-byte replacement character; its .svg ending still sets the type
// although the page is the body, whereas `/Main.js` gets text/html.
const OriginCase kCases[] = {
    {"bare origin", "", "index.html", "text/html", nullptr},
    {"bare origin with slash", "/", "index.html", "text/html", nullptr},
    {"page by name", "/index.html", "index.html", "text/html", nullptr},
    {"query and fragment", "/index.html?x=1#top", "index.html", "text/html", nullptr},
    {"fragment before a query", "/main.js#a?b", "main.js", "text/javascript", nullptr},
    {"query on the bare origin", "?x=/main.js", "index.html", "text/html", nullptr},
    {"script", "/main.js", "main.js", "text/javascript", nullptr},
    {"stylesheet", "/styles.css", "styles.css", "text/css", nullptr},
    {"svg without sniffing", "/assets/javascript.svg", "assets/javascript.svg", "image/svg+xml",
     nullptr},
    {"shell logo", "/assets/shell-logo.svg", "assets/shell-logo.svg", "image/svg+xml", nullptr},
    {"trailing slash on a file", "/main.js/", "main.js", "text/javascript", nullptr},
    {"case differs from a key", "/Main.js", "index.html", "text/html", "Main.js"},
    {"page without its extension", "/index", "index.html", "text/html", "index"},
    {"folder", "/assets/", "index.html", "text/html", "assets"},
    {"encoded backslash", "/assets%5Cjavascript.svg", "assets/javascript.svg", "image/svg+xml",
     nullptr},
    {"raw backslash", "/assets\\javascript.svg", "assets/javascript.svg", "image/svg+xml", nullptr},
    {"encoded slash", "/assets%2Fshell-logo.svg", "assets/shell-logo.svg", "image/svg+xml",
     nullptr},
    {"empty and dot segments", "/assets//./javascript.svg", "assets/javascript.svg",
     "image/svg+xml", nullptr},
    {"empty and dot segments, no key", "/a//b/./c", "index.html", "text/html", "a//b/./c"},
    {"dot-dot is never resolved", "/assets/../main.js", "index.html", "text/html",
     "assets/../main.js"},
    {"encoded letters", "/%6Dain.js", "main.js", "text/javascript", nullptr},
    {"deeper path to a stylesheet", "/x/styles.css", "index.html", "text/html", "x/styles.css"},
    {"invalid UTF-8 in the name", "/%FF.svg", "index.html", "image/svg+xml", "\xEF\xBF\xBD.svg"},
};

// The parameter pairs an internal origin with one table row. The plain tests below share the suite
// name but take no parameter.
class InternalOrigin : public testing::TestWithParam<std::tuple<std::string_view, OriginCase>> {};

TEST_P(InternalOrigin, ServesTheSite) {
  const auto& [origin, c] = GetParam();
  oriel::WebRequest request;
  request.url = std::string(origin) + c.path;
  const auto served = serve(origin, request);
  ASSERT_TRUE(served.response.has_value()) << request.url;
  const auto& response = *served.response;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.reason, "OK");
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole files, which EXPECT_EQ
  // would do.
  EXPECT_TRUE(response.body == site_file(c.file)) << request.url << " should serve " << c.file;
  // The count and the order are both fixed, so an added header or a swap of the two fails here.
  ASSERT_EQ(response.headers.size(), 2u);
  EXPECT_EQ(response.headers[0], (std::pair<std::string, std::string>{"Content-Type", c.type}));
  EXPECT_EQ(response.headers[1],
            (std::pair<std::string, std::string>{"Access-Control-Allow-Origin",
                                                 "https://workspace.lumivar.app"}));
  // The name is logged without its leading slash and gets .html appended whatever its ending:
  // `Main.js` gives `fallback to Main.js.html`, even though the body served is index.html.
  if (c.fallback_name) {
    const std::string name = c.fallback_name;
    EXPECT_EQ(served.lines, std::vector<std::string>{
                                "Asset `" + name + "` not found; fallback to " + name + ".html\n"});
  } else {
    // The message after the check is evaluated only on failure, so front() is not reached while
    // the list is empty.
    EXPECT_TRUE(served.lines.empty()) << served.lines.front();
  }
}

// Combine forms every pairing, so a row added to the table is tested at both origins without
// further code.
INSTANTIATE_TEST_SUITE_P(BothOrigins, InternalOrigin,
                         testing::Combine(testing::Values(oriel::kWindowsInternalOrigin,
                                                          oriel::kLinuxInternalOrigin),
                                          testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           // The framework accepts only letters, digits and underscores in a test
                           // name and requires names to be unique. `bare origin` becomes
                           // `windows_bare_origin` or `linux_bare_origin`; two descriptions that
                           // differ only in punctuation would collide.
                           std::string name =
                               std::get<0>(info.param).starts_with("https") ? "windows_" : "linux_";
                           name += std::get<1>(info.param).what;
                           for (auto& ch : name) {
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(InternalOrigin, AnotherHostStartingWithTheSchemeNameGetsThePage) {
  const std::string https_host(oriel::kWindowsInternalOrigin);
  const std::string own_scheme(oriel::kLinuxInternalOrigin);
  const std::string scheme(oriel::protocol::kCustomSchemeOrigin.scheme);
  // Each pair is the handler's own origin and a URL that resembles it without belonging to it,
  // such as the host name continued by `x` or `.test`. Comparing only the start of the URL would
  // wrongly take these as the handler's own. The views point into the strings above, which live to
  // the end of the test.
  const std::pair<std::string_view, std::string> cases[] = {
      {https_host, "https://oriel.test/main.js"}, {https_host, https_host + "x/main.js"},
      {https_host, https_host + ".test/main.js"}, {own_scheme, own_scheme + ".test/main.js"},
      {own_scheme, scheme + "://other/main.js"},
  };
  for (const auto& [origin, url] : cases) {
    const auto served = serve(origin, request_for(url));
    ASSERT_TRUE(served.response.has_value()) << url;
    EXPECT_TRUE(served.response->body == site_file("index.html")) << url;
    EXPECT_EQ(header(*served.response, "Content-Type"), "text/html") << url;
    // Unlike an unknown name at the own origin, these get the page without a fallback line.
    EXPECT_TRUE(served.lines.empty()) << url;
  }
}

TEST(InternalOrigin, MethodHeadersAndBodyDoNotChangeTheAnswer) {
  for (auto origin : {oriel::kWindowsInternalOrigin, oriel::kLinuxInternalOrigin}) {
    // `/Main.js` is among the paths so that the fallback line is compared too, not only the
    // response.
    for (const char* path : {"/", "/main.js", "/Main.js", "/assets/shell-logo.svg"}) {
      const oriel::WebRequest get = request_for(std::string(origin) + path);
      oriel::WebRequest post = get;
      post.method = "POST";
      // The range asks for two bytes, yet the full body with status and headers unchanged is
      // expected.
      post.headers = {{"Content-Type", "application/json"}, {"Range", "bytes=0-1"}};
      post.body = "{\"name\":\"x\"}";
      const auto a = serve(origin, get);
      const auto b = serve(origin, post);
      ASSERT_TRUE(a.response && b.response) << get.url;
      EXPECT_EQ(a.response->status, b.response->status);
      EXPECT_EQ(a.response->headers, b.response->headers) << get.url;
      EXPECT_TRUE(a.response->body == b.response->body) << get.url;
      EXPECT_EQ(a.lines, b.lines) << get.url;
    }
  }
}

TEST(InternalOrigin, GrantsTheOriginOfTheWindowsAddress) {
  // The handler is built directly because serve() passes the workspace origin each time; here
  // another origin with a port shows that the granted value comes from the constructor argument.
  const oriel::InternalOriginHandler handler(lumivar::site_assets(),
                                             std::string(oriel::kLinuxInternalOrigin),
                                             "https://example.test:8443", [](std::string_view) {});
  const auto response = handler(request_for(std::string(oriel::kLinuxInternalOrigin) + "/main.js"));
  ASSERT_TRUE(response);
  EXPECT_EQ(header(*response, "Access-Control-Allow-Origin"), "https://example.test:8443");
  EXPECT_EQ(header(*response, "Content-Security-Policy"), "(none)");
}

#ifndef _WIN32
using lumivar::testing::run_dev;

TEST(DevRequest, PrintsStatusHeadersAndBody) {
  const auto run = run_dev("request " + std::string(oriel::kLinuxInternalOrigin) + "/main.js");
  EXPECT_EQ(run.status, 0);
  // The output is compared whole: status line, headers, one empty line, then the body with nothing
  // added after it.
  EXPECT_EQ(run.out,
            "200 OK\nContent-Type: text/javascript\nAccess-Control-Allow-Origin: "
            "https://workspace.lumivar.app\n\n" +
                site_file("main.js"));
  EXPECT_EQ(run.err, "");
}

TEST(DevRequest, AnswersTheWindowsOriginAndWritesTheFallbackLine) {
  const auto run =
      run_dev("request " + std::string(oriel::kWindowsInternalOrigin) + "/Main.js --method POST");
  EXPECT_EQ(run.status, 0);
  // The first empty line ends the headers. Searching for the first one matters because the page
  // may hold empty lines of its own; the next check skips its two characters to reach the body.
  EXPECT_EQ(run.out.substr(0, run.out.find("\n\n")),
            "200 OK\nContent-Type: text/html\nAccess-Control-Allow-Origin: "
            "https://workspace.lumivar.app");
  EXPECT_EQ(run.out.substr(run.out.find("\n\n") + 2), site_file("index.html"));
  // The fallback line goes to standard error, so standard output holds nothing but the response.
  EXPECT_EQ(run.err, "Asset `Main.js` not found; fallback to Main.js.html\n");
}

TEST(DevRequest, RefusesAMissingUrl) {
  const auto run = run_dev("request");
  // A usage mistake exits with 2, apart from the 0 of an answered request.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("usage: lumivar-dev request URL"), std::string::npos);
}

#endif  // _WIN32

}  // namespace
