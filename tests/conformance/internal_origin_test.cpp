// The internal origin: the page's requests reach the window's handler, and the handler's answer
// (or its having none) is what the page gets.
#include "conformance.hpp"

namespace conformance {
namespace {

// Drives page requests for internal URLs through the window's handler and checks both ends: what
// the page received, and what the window's probe recorded. One case asks for a path that gets a
// page, the other for one that gets no answer.
class InternalOrigin : public Conformance {};

TEST_F(InternalOrigin, PageReadsTheHandlersAnswer) {
  REQUIRE_ABILITY(Ability::PageFetches);
  const auto window = open_window();
  const std::string url = internal_url("pages/a.html?x=1");
  const auto fetched = driver().page_fetches(window.label, url, "GET");
  ASSERT_TRUE(fetched) << "the page got no answer";
  EXPECT_EQ(fetched->status, 200);
  // The body names the path without the query, while the recorded URL below must still carry
  // "?x=1".
  EXPECT_NE(fetched->body.find("<body>/pages/a.html</body>"), std::string::npos) << fetched->body;
  // rfind with position 0 tests for a prefix, so a value such as "text/html; charset=utf-8" passes
  // too.
  EXPECT_EQ(fetched->content_type.rfind("text/html", 0), 0u)
      << "the handler's Content-Type reaches the page: " << fetched->content_type;
  ASSERT_FALSE(window.probe->requests.empty());
  EXPECT_EQ(window.probe->requests.back().url, url);
  EXPECT_EQ(window.probe->requests.back().method, "GET");
}

TEST_F(InternalOrigin, NoAnswerIsNoPage) {
  REQUIRE_ABILITY(Ability::PageFetches);
  const auto window = open_window();
  const auto fetched = driver().page_fetches(window.label, internal_url("missing/a.html"), "GET");
  // Either outcome passes: no answer at all, or an error status such as 404.
  EXPECT_TRUE(!fetched || fetched->status >= 400)
      << "a request that the handler does not answer gives the page no content, got "
      << (fetched ? std::to_string(fetched->status) + " " + fetched->body : "");
  ASSERT_FALSE(window.probe->requests.empty());
  EXPECT_EQ(window.probe->requests.back().url, internal_url("missing/a.html"));
}

}  // namespace
}  // namespace conformance
