// The engine's process that holds the page ends: the documents are gone, and the page is loaded
// again as a new document.
#include "conformance.hpp"

namespace conformance {
namespace {

class ProcessEnd : public Conformance {};

TEST_F(ProcessEnd, PageIsLoadedAgainAsANewDocument) {
  REQUIRE_ABILITY(Ability::ProcessEnds);
  REQUIRE_ABILITY(Ability::PagePosts);
  const auto window = open_window();
  driver().page_posts(window.label, "before");
  ASSERT_TRUE(eventually([&] { return !window.probe->posted_text("before").empty(); },
                         "the text posted before the end arrived"));
  const auto before = window.probe->posted_text("before").front();
  const int gone = window.probe->documents_gone;

  driver().end_page_process(window.label);
  eventually([&] { return window.probe->documents_gone > gone; },
             "the documents were reported gone");
  ASSERT_TRUE(driver().wait_for_page(window.label, window.start_url))
      << "the page was loaded again";
  driver().page_posts(window.label, "after");
  ASSERT_TRUE(eventually([&] { return !window.probe->posted_text("after").empty(); },
                         "the reloaded page's text arrived"));
  const auto after = window.probe->posted_text("after").front();
  EXPECT_EQ(after.source_url, window.start_url);
  EXPECT_NE(after.frame.document, before.frame.document);
  EXPECT_FALSE(window.probe->destroyed);
}

}  // namespace
}  // namespace conformance
