// The document ledger's rules, as sequences of the engine's events and what each decides after.
#include "oriel/port/document_ledger.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using oriel::DocumentLedger;
using Delivery = DocumentLedger::Delivery;

// Replays short scripts of events on a DocumentLedger and checks its answers after them. Small
// helper functions build the steps, a Case names a list of them, and one loop plays each case on a
// ledger of its own. Commit, frame removal, end and clear steps change the ledger; deliver and
// sender steps only question it, so their place in the list matters. Two further tests cover how
// documents are numbered and how a ledger uses an origin reader supplied by its creator.
constexpr const char* kLocal = "https://oriel.localhost/";
// Differs from kLocal in path, query and fragment but has the same origin, so the two must count
// as one origin.
constexpr const char* kLocalOther = "https://oriel.localhost/other.html?x#y";
constexpr const char* kRemote = "https://workspace.lumivar.app/";

// One event of the engine, or one question; documents are named by the order of their commits
// (1 for the first), as the ledger numbers them.
struct Step {
  // The action decides which of the other fields are read; the rest keep their defaults. Frame 0
  // stands for the top-level document.
  enum Action { Commit, CommitFrame, RemoveFrame, End, Clear, Deliver, Sender } action;
  std::string address;  // Commit, CommitFrame; Sender: the sender's address
  std::uint64_t frame = 0;
  std::uint64_t document = 0;  // Deliver: the document asked about
  Delivery delivery = Delivery::Drop;
  bool sent = false;  // Sender: whether the address counts as the current document's
};

// Leaves frame at 0, which is why the loop can handle Commit and CommitFrame with the same call.
Step commit(const char* address) { return {Step::Commit, address}; }
Step commit_frame(std::uint64_t frame, const char* address) {
  return {Step::CommitFrame, address, frame};
}
Step remove_frame(std::uint64_t frame) { return {Step::RemoveFrame, "", frame}; }
Step end(std::uint64_t frame = 0) { return {Step::End, "", frame}; }
Step clear() { return {Step::Clear, ""}; }
// The frame comes last here so that it can default to the top level, but the initialiser must
// follow the field order of Step, where frame precedes document.
Step deliver(std::uint64_t document, Delivery delivery, std::uint64_t frame = 0) {
  return {Step::Deliver, "", frame, document, delivery};
}
// The 0 and Delivery::Drop only fill the positions before sent; a Sender step does not read them.
Step sender(const char* address, bool sent, std::uint64_t frame = 0) {
  return {Step::Sender, address, frame, 0, Delivery::Drop, sent};
}

struct Case {
  std::string name;
  std::vector<Step> steps;
};

TEST(DocumentLedger, EventSequences) {
  // Numbers run across all frames: after commit(kLocal) and commit_frame(7, ...), the frame's
  // document is 2, and asking for 2 at the top level gives Drop. The gone warning needs an
  // unbroken run of one origin at the top level. With local, local, local, document 1 still gets
  // the warning; with local, remote, local it gets Drop, although the current origin matches
  // again. Replaced or ended frame documents get Drop, not the warning.
  const std::vector<Case> cases = {
      {"before any commit nothing is delivered and no sender counts",
       {deliver(1, Delivery::Drop), sender(kLocal, false)}},
      {"the current document is delivered to",
       {commit(kLocal), deliver(1, Delivery::ToDocument), deliver(0, Delivery::Drop)}},
      {"a later same-origin document hears the callback-gone warning",
       {commit(kLocal), commit(kLocalOther), deliver(1, Delivery::GoneWarning),
        deliver(2, Delivery::ToDocument), commit(kLocal), deliver(1, Delivery::GoneWarning)}},
      {"a document of another origin hears nothing",
       {commit(kLocal), commit(kRemote), deliver(1, Delivery::Drop)}},
      {"another origin between two of the same breaks the run",
       {commit(kLocal), commit(kRemote), commit(kLocal), deliver(1, Delivery::Drop),
        deliver(2, Delivery::Drop), deliver(3, Delivery::ToDocument)}},
      {"documents of an opaque origin share none",
       {commit("about:blank"), commit("about:blank"), deliver(1, Delivery::Drop),
        sender("about:blank", false)}},
      {"the sender counts by its origin, whatever the path",
       {commit(kLocal), sender(kLocalOther, true), sender(kLocal, true), sender(kRemote, false),
        sender("https://oriel.localhost:8443/", false), sender("http://oriel.localhost/", false),
        sender("not an address", false)}},
      {"after the engine's process ended no document is held, and the reload hears the warning",
       {commit(kLocal), clear(), deliver(1, Delivery::Drop), sender(kLocal, false), commit(kLocal),
        deliver(1, Delivery::GoneWarning), deliver(2, Delivery::ToDocument)}},
      {"after the process ended another origin hears nothing",
       {commit(kLocal), clear(), commit(kRemote), deliver(1, Delivery::Drop)}},
      {"a frame's document is its own, and ends with its frame",
       {commit(kLocal), commit_frame(7, kRemote), deliver(2, Delivery::ToDocument, 7),
        deliver(2, Delivery::Drop), sender(kRemote, true, 7), sender(kRemote, false),
        remove_frame(7), deliver(2, Delivery::Drop, 7), deliver(1, Delivery::ToDocument)}},
      {"a new top-level document ends every frame's",
       {commit(kLocal), commit_frame(7, kLocal), commit(kLocal), deliver(2, Delivery::Drop, 7),
        sender(kLocal, false, 7), deliver(1, Delivery::GoneWarning)}},
      {"a document that ended unreported breaks the run of its origin",
       {commit(kLocal), end(), deliver(1, Delivery::Drop), sender(kLocal, false), commit(kLocal),
        deliver(1, Delivery::Drop), deliver(2, Delivery::ToDocument)}},
      {"a frame's unreported end leaves the top-level document and other frames alone",
       {commit(kLocal), commit_frame(7, kLocal), commit_frame(8, kLocal), end(7),
        deliver(2, Delivery::Drop, 7), deliver(3, Delivery::ToDocument, 8),
        deliver(1, Delivery::ToDocument), commit_frame(7, kLocal),
        deliver(4, Delivery::ToDocument, 7), deliver(2, Delivery::Drop, 7)}},
      {"a top-level document's unreported end takes its frames with it",
       {commit(kLocal), commit_frame(7, kLocal), end(), deliver(2, Delivery::Drop, 7),
        sender(kLocal, false, 7)}},
  };
  for (const auto& c : cases) {
    // A new ledger for each case, so its first commit is number 1 again and nothing carries over.
    DocumentLedger ledger;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      switch (step.action) {
        case Step::Commit:
        case Step::CommitFrame:
          ledger.commit(step.frame, step.address);
          break;
        case Step::RemoveFrame:
          ledger.remove_frame(step.frame);
          break;
        case Step::End:
          // Unlike clear, an end at the top level breaks the run: when the same origin commits
          // next, the old document gets Drop. An end in a frame leaves the other frames and the
          // top level as they were.
          ledger.end(step.frame);
          break;
        case Step::Clear:
          // Drops the current document but remembers the run, so a reload of the same origin still
          // yields the warning for the document before it.
          ledger.clear();
          break;
        case Step::Deliver:
          // EXPECT lets the rest of the sequence run after a mismatch. The step index in the
          // message counts from 0 and includes the steps that only change the ledger.
          EXPECT_EQ(ledger.deliver_to(step.frame, step.document), step.delivery)
              << c.name << ", step " << i;
          EXPECT_EQ(ledger.holds(step.frame, step.document), step.delivery == Delivery::ToDocument)
              << c.name << ", step " << i;
          break;
        case Step::Sender:
          // The answer depends on the origin of the address and on the frame asked about. An
          // opaque origin such as that of about:blank matches nothing, not even itself.
          EXPECT_EQ(ledger.sent_by_current(step.frame, step.address), step.sent)
              << c.name << ", step " << i;
          break;
      }
    }
  }
}

TEST(DocumentLedger, NumbersNeverRepeatAndNamedDocumentsKeepTheirs) {
  DocumentLedger ledger;
  EXPECT_EQ(ledger.commit(0, kLocal).number, 1u);
  ledger.clear();
  // Clearing does not restart the count. If it did, a late answer meant for the old document 1
  // could reach the new one.
  EXPECT_EQ(ledger.commit(0, kLocal).number, 2u);
  // The third argument names the document's number instead of taking the next one. Counting then
  // goes on from there, so the following commit gets 0x9001.
  const auto& named = ledger.commit(3, kRemote, 0x9000);
  EXPECT_EQ(named.number, 0x9000u);
  // The origin has no trailing slash, while the address is kept as it was given.
  EXPECT_EQ(named.origin, "https://workspace.lumivar.app");
  EXPECT_EQ(named.address, kRemote);
  EXPECT_EQ(ledger.commit(0, kRemote).number, 0x9001u);
  EXPECT_EQ(ledger.current()->origin, "https://workspace.lumivar.app");
}

// A process without the core's address parser reads origins its own way, and the ledger keeps to
// that reader for documents and senders alike.
TEST(DocumentLedger, ReadsOriginsWithTheReaderItIsGiven) {
  DocumentLedger ledger([](std::string_view address) -> std::string {
    const auto end = address.find('/', address.find("://") + 3);
    return std::string(address.substr(0, end));
  });
  const std::uint64_t first = ledger.commit(0, "oriel://localhost/index.html").number;
  EXPECT_EQ(ledger.current()->origin, "oriel://localhost");
  ledger.commit(0, "oriel://localhost/other.html");
  // The two addresses differ only in path, so the given reader puts both documents in one run and
  // the first gets the warning.
  EXPECT_EQ(ledger.deliver_to(0, first), Delivery::GoneWarning);
  EXPECT_TRUE(ledger.sent_by_current(0, "oriel://localhost/third.html"));
  // The scheme is the same but the host differs, so the reader returns another origin and the
  // sender does not count.
  EXPECT_FALSE(ledger.sent_by_current(0, "oriel://elsewhere/"));
}

}  // namespace
