// Documents and what they register: a text names the document that posted it, a new document
// is another document, and the shell's scripts and answers reach only the document they name.
#include <algorithm>

#include "conformance.hpp"

namespace conformance {
namespace {

using namespace std::chrono_literals;
using oriel::FrameToken;

class Documents : public Conformance {
 protected:
  // The page posts `text`; answers what the backend reported for it.
  std::optional<Probe::Posted> post(const Window& window, const std::string& text) {
    driver().page_posts(window.label, text);
    if (!eventually([&] { return !window.probe->posted_text(text).empty(); },
                    "the text \"" + text + "\" reached on_message"))
      return std::nullopt;
    return window.probe->posted_text(text).front();
  }
};

TEST_F(Documents, TextNamesTheDocumentThatPostedIt) {
  REQUIRE_ABILITY(Ability::PagePosts);
  const auto window = open_window();
  const auto posted = post(window, "hello from the page");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->source_url, window.start_url);
  EXPECT_TRUE(posted->frame.is_top());
  EXPECT_NE(posted->frame.document, 0u) << "a document is named by a token of its own";
  ASSERT_TRUE(post(window, "again"));
  EXPECT_EQ(window.probe->posted_text("again").front().frame, posted->frame)
      << "the same document keeps its token";
}

TEST_F(Documents, NextDocumentIsAnotherOneAndEndsThePrevious) {
  REQUIRE_ABILITY(Ability::PagePosts);
  REQUIRE_ABILITY(Ability::Navigation);
  const auto window = open_window();
  const auto first = post(window, "first");
  ASSERT_TRUE(first);
  const int gone_before = window.probe->documents_gone;

  const std::string next = internal_url("next.html");
  driver().navigate(window.label, next);
  const auto second = post(window, "second");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->source_url, next);
  EXPECT_TRUE(second->frame.is_top());
  EXPECT_NE(second->frame.document, first->frame.document);
  const auto& ended = window.probe->ended_documents;
  EXPECT_TRUE(window.probe->documents_gone > gone_before ||
              std::find(ended.begin(), ended.end(), first->frame) != ended.end())
      << "the first document was reported ended when the next committed";
}

TEST_F(Documents, ScriptRunsInTheDocumentItNames) {
  REQUIRE_ABILITY(Ability::PagePosts);
  REQUIRE_ABILITY(Ability::PageRecords);
  REQUIRE_ABILITY(Ability::Navigation);
  const auto window = open_window();
  const auto first = post(window, "first");
  ASSERT_TRUE(first);

  driver().backend().evaluate(window.label, first->frame, mark_script("to-the-first"));
  eventually([&] { return driver().page_ran(window.label, "to-the-first") == 1; },
             "the script for the current document ran there once");

  driver().navigate(window.label, internal_url("next.html"));
  driver().backend().evaluate(window.label, first->frame, mark_script("to-the-ended"));
  driver().pump_for(500ms);
  EXPECT_EQ(driver().page_ran(window.label, "to-the-ended"), 0u)
      << "a script for a document that has ended runs in no other";
}

TEST_F(Documents, AnswerReachesOnlyTheDocumentThatAsked) {
  REQUIRE_ABILITY(Ability::PagePosts);
  REQUIRE_ABILITY(Ability::PageRecords);
  REQUIRE_ABILITY(Ability::Navigation);
  const auto window = open_window();
  const auto asking = post(window, "call");
  ASSERT_TRUE(asking);
  driver().page_awaits_answer(window.label, 7);
  driver().backend().answer(window.label, asking->frame, oriel::CallbackAnswer{7, "\"yes\""});
  eventually([&] { return !driver().page_answers(window.label, 7).empty(); },
             "the answer reached the page's callback");
  EXPECT_EQ(driver().page_answers(window.label, 7), std::vector<std::string>{"\"yes\""});

  // The page goes on to another document of the same origin, which waits on the same callback.
  driver().navigate(window.label, internal_url("next.html"));
  const auto next = post(window, "next");
  ASSERT_TRUE(next);
  driver().page_awaits_answer(window.label, 7);
  driver().backend().answer(window.label, asking->frame, oriel::CallbackAnswer{7, "\"late\""});
  driver().pump_for(500ms);
  EXPECT_TRUE(driver().page_answers(window.label, 7).empty())
      << "an answer for a document that has ended reaches no other";
}

TEST_F(Documents, SubframeTextNamesItsFrameAndTheFrameEnds) {
  REQUIRE_ABILITY(Ability::PagePosts);
  REQUIRE_ABILITY(Ability::Subframes);
  const auto window = open_window();
  const auto top = post(window, "from the top");
  ASSERT_TRUE(top);
  const std::string inner = internal_url("frame.html");
  driver().page_adds_frame(window.label, inner);
  driver().frame_posts(window.label, "from the frame");
  ASSERT_TRUE(eventually([&] { return !window.probe->posted_text("from the frame").empty(); },
                         "the subframe's text reached on_message"));
  const auto framed = window.probe->posted_text("from the frame").front();
  EXPECT_EQ(framed.source_url, inner);
  EXPECT_FALSE(framed.frame.is_top());
  EXPECT_NE(framed.frame.document, 0u);
  EXPECT_NE(framed.frame.document, top->frame.document);

  driver().page_removes_frame(window.label);
  eventually(
      [&] {
        for (const auto& gone : window.probe->frames_gone)
          if (gone.value == framed.frame.value) return true;
        return false;
      },
      "the removed subframe was reported gone");
  for (const auto& gone : window.probe->frames_gone) EXPECT_FALSE(gone.is_top());
  EXPECT_FALSE(window.probe->destroyed);
}

}  // namespace
}  // namespace conformance
