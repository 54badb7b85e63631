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

// The engine does not promise the order of a commit's report and what the new document does, nor
// that a document brought back from the back/forward cache is reported at all. In every order, a
// document speaks only for itself, and what the shell sends one document never runs in another.

// An address of another origin, which the engine shows without asking the shell for it.
const std::string kRemote = "https://remote.example/page";

TEST_F(Documents, TextsBeforeTheCommitIsReportedAreNoOtherDocumentsOwn) {
  REQUIRE_ABILITY(Ability::PagePosts);
  REQUIRE_ABILITY(Ability::UnreportedCommits);
  const auto window = open_window();
  const auto first = post(window, "first");
  ASSERT_TRUE(first);

  driver().navigate_unreported(window.label, kRemote);
  driver().page_posts(window.label, "early");
  driver().pump_for(300ms);
  for (const auto& early : window.probe->posted_text("early")) {
    EXPECT_NE(early.frame, first->frame) << "the next document spoke as the one before it";
    EXPECT_EQ(early.source_url, kRemote) << "a text judged by another document's address";
  }

  driver().report_commit(window.label);
  const auto late = post(window, "late");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->source_url, kRemote);
  EXPECT_NE(late->frame.document, first->frame.document);
}

TEST_F(Documents, WhatIsSentToADocumentNeverRunsInTheNext) {
  REQUIRE_ABILITY(Ability::PagePosts);
  REQUIRE_ABILITY(Ability::PageRecords);
  REQUIRE_ABILITY(Ability::UnreportedCommits);
  const auto window = open_window();
  const auto first = post(window, "first");
  ASSERT_TRUE(first);

  // The next document has committed; the backend has not heard of it yet.
  driver().navigate_unreported(window.label, kRemote);
  driver().backend().evaluate(window.label, first->frame, mark_script("event-for-the-first"));
  driver().page_awaits_answer(window.label, 9);
  driver().backend().answer(window.label, first->frame, oriel::CallbackAnswer{9, "\"first's\""});
  driver().pump_for(300ms);
  EXPECT_EQ(driver().page_ran(window.label, "event-for-the-first"), 0u)
      << "a script for the document before ran in the next one";
  EXPECT_TRUE(driver().page_answers(window.label, 9).empty())
      << "an answer for the document before reached the next one";

  driver().report_commit(window.label);
  driver().backend().evaluate(window.label, first->frame, mark_script("after-the-report"));
  driver().pump_for(300ms);
  EXPECT_EQ(driver().page_ran(window.label, "after-the-report"), 0u);
}

TEST_F(Documents, GoingBackIsANewDocument) {
  REQUIRE_ABILITY(Ability::PagePosts);
  REQUIRE_ABILITY(Ability::GoBack);
  const auto window = open_window();
  const auto first = post(window, "first");
  ASSERT_TRUE(first);
  driver().navigate(window.label, internal_url("next.html"));
  const auto next = post(window, "next");
  ASSERT_TRUE(next);

  driver().go_back(window.label, true);
  const auto back = post(window, "back");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->source_url, window.start_url);
  EXPECT_NE(back->frame.document, first->frame.document) << "a document back is a new document";
  EXPECT_NE(back->frame.document, next->frame.document);
}

// Another origin's page comes back from the cache between two documents of the internal origin,
// and the engine never reports it: it must not get the internal page's voice, nor what the shell
// sends that page.
TEST_F(Documents, UnreportedRestoreSpeaksForNoOtherDocument) {
  REQUIRE_ABILITY(Ability::PagePosts);
  REQUIRE_ABILITY(Ability::PageRecords);
  REQUIRE_ABILITY(Ability::GoBack);
  REQUIRE_ABILITY(Ability::UnreportedCommits);
  const auto window = open_window();
  driver().navigate(window.label, kRemote);
  ASSERT_TRUE(post(window, "remote"));
  driver().navigate(window.label, internal_url("next.html"));
  const auto internal = post(window, "internal");
  ASSERT_TRUE(internal);

  driver().go_back(window.label, false);
  driver().page_posts(window.label, "restored");
  driver().backend().evaluate(window.label, internal->frame, mark_script("for-the-internal-page"));
  driver().page_awaits_answer(window.label, 11);
  driver().backend().answer(window.label, internal->frame, oriel::CallbackAnswer{11, "1"});
  driver().pump_for(500ms);
  for (const auto& restored : window.probe->posted_text("restored")) {
    EXPECT_NE(restored.frame, internal->frame) << "the restored page spoke as the internal one";
    EXPECT_EQ(restored.source_url, kRemote) << "the restored page was judged by another address";
  }
  EXPECT_EQ(driver().page_ran(window.label, "for-the-internal-page"), 0u)
      << "a script for the internal page ran in the restored one";
  EXPECT_TRUE(driver().page_answers(window.label, 11).empty())
      << "an answer for the internal page reached the restored one";
}

TEST_F(Documents, LeavingDocumentsTextIsNotTheNextOnes) {
  REQUIRE_ABILITY(Ability::PagePosts);
  REQUIRE_ABILITY(Ability::LeavingPosts);
  const auto window = open_window();
  const auto first = post(window, "first");
  ASSERT_TRUE(first);
  driver().navigate_posting_on_leave(window.label, internal_url("next.html"), "leaving");
  const auto next = post(window, "next");
  ASSERT_TRUE(next);
  driver().pump_for(300ms);
  // Heard or not, it is the leaving document's own, judged by an address of its origin (which the
  // document may have moved on within).
  for (const auto& leaving : window.probe->posted_text("leaving")) {
    EXPECT_NE(leaving.frame, next->frame) << "the leaving document's text was the next one's";
    EXPECT_EQ(leaving.frame, first->frame);
    EXPECT_EQ(leaving.source_url.rfind(internal_url(""), 0), 0u) << leaving.source_url;
  }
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
