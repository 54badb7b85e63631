// The engine's process that holds the page ends: the documents are gone, and the page is loaded
// again as a new document, a few times in a row at most; the engine's own end is survived too.
#include "conformance.hpp"
#include "oriel/port/restart_budget.hpp"

namespace conformance {
namespace {

using namespace std::chrono_literals;

// Ends the page's process or the whole engine under an open window and follows the recovery
// through the window's probe. The cases note the count of documents reported gone, end the process
// through the driver, then wait for that count to rise and for the start page to load again. Where
// a page can post, the frame tokens of a text posted before and one posted after show that the
// document is a new one. In all cases the window itself must not be destroyed.
class ProcessEnd : public Conformance {
 protected:
  // The page posts `text`; the document that posted it.
  std::optional<oriel::FrameToken> document_of(const Window& window, const std::string& text) {
    driver().page_posts(window.label, text);
    // On a timeout there is no post to read, so the caller gets nullopt instead of front() on an
    // empty list.
    if (!eventually([&] { return !window.probe->posted_text(text).empty(); },
                    "the text \"" + text + "\" arrived"))
      return std::nullopt;
    // This is the first post of that text, so each call on one window needs a text of its own:
    // asking for "before" again after a reload would give the old document's token.
    return window.probe->posted_text(text).front().frame;
  }
};

TEST_F(ProcessEnd, PageIsLoadedAgainAsANewDocument) {
  REQUIRE_ABILITY(Ability::ProcessEnds);
  REQUIRE_ABILITY(Ability::PagePosts);
  const auto window = open_window();
  driver().page_posts(window.label, "before");
  ASSERT_TRUE(eventually([&] { return !window.probe->posted_text("before").empty(); },
                         "the text posted before the end arrived"));
  const auto before = window.probe->posted_text("before").front();
  // Read before the process ends, so that the wait below sees a rise caused by this end and not by
  // an earlier one.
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
  // Both documents have the same URL, so the token's document value is what tells a reload from a
  // page that never went away.
  EXPECT_NE(after.frame.document, before.frame.document);
  EXPECT_FALSE(window.probe->destroyed);
}

TEST_F(ProcessEnd, PageIsLeftAfterTooManyEndsInARow) {
  REQUIRE_ABILITY(Ability::ProcessEnds);
  const auto window = open_window();
  // The budget (oriel/port/restart_budget.hpp): so many reloads within its span, then no more.
  for (std::size_t end = 0; end < oriel::RestartBudget::kDefaultRestarts; ++end) {
    driver().end_page_process(window.label);
    // Waiting for each reload before the next end makes every pass of the loop use up one restart.
    ASSERT_TRUE(driver().wait_for_page(window.label, window.start_url))
        << "reload " << end + 1 << " within the budget";
  }
  // Taken after the loop, because the ends in the loop may have raised the count as well.
  const int gone = window.probe->documents_gone;
  driver().end_page_process(window.label);
  eventually([&] { return window.probe->documents_gone > gone; }, "the last end was reported too");
  // This wait is meant to run out, so its short limit of its own bounds the time a passing run
  // spends here.
  EXPECT_FALSE(driver().wait_for_page(window.label, window.start_url, 3s))
      << "past the budget the page is not loaded again";
  EXPECT_FALSE(window.probe->destroyed) << "the window stays";
}

TEST_F(ProcessEnd, EngineEndGivesTheWindowANewWebView) {
  REQUIRE_ABILITY(Ability::EngineEnds);
  REQUIRE_ABILITY(Ability::PagePosts);
  const auto window = open_window();
  const auto before = document_of(window, "before");
  ASSERT_TRUE(before);
  const int gone = window.probe->documents_gone;
  driver().end_engine(window.label);
  eventually([&] { return window.probe->documents_gone > gone; },
             "the documents were reported gone");
  ASSERT_TRUE(driver().wait_for_page(window.label, window.start_url))
      << "the new web view loaded the start page";
  const auto after = document_of(window, "after");
  ASSERT_TRUE(after);
  EXPECT_NE(after->document, before->document);
  EXPECT_FALSE(window.probe->destroyed);
}

}  // namespace
}  // namespace conformance
