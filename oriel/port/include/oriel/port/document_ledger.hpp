#pragma once
// One window's record of its documents, kept once beneath the backends and fed by each engine's
// events: which document each frame holds, and the address and origin it committed with. What a
// text, a script or an answer for a document may do once the engine has moved on is decided here,
// alike on every platform.
//
// A document's record begins when the engine reports that it committed, and ends when the next
// document commits in its frame (a new top-level document ends every frame's), when its frame
// goes, when the engine's process that held it ends, or when the frame is found to have moved on
// to a document that the engine did not report. Between an end and the next commit the
// frame holds no document: nothing counts as posted from there, and nothing is delivered there.
// The record never guesses: where the engine has not told which document a frame shows, the
// ledger knows of none, and its answers fail closed.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace oriel {

class DocumentLedger {
 public:
  // The engine's frame: 0 is the top-level one.
  using Frame = std::uint64_t;

  struct Document {
    std::uint64_t number = 0;  // never 0; never given to two documents of one ledger
    std::string address;       // the address it committed with
    std::string origin;        // that address's origin; empty for an opaque one
  };

  // How the ledger reads an address's origin: its ASCII serialisation, empty when it is opaque or
  // the address does not parse. It must read every address of one ledger alike.
  using OriginOf = std::string (*)(std::string_view address);

  // A ledger that reads origins with origin_of below.
  DocumentLedger() : DocumentLedger(&DocumentLedger::origin_of) {}
  // A ledger that reads origins as the engine that feeds it does (a process that does not carry
  // the core's address parser).
  explicit DocumentLedger(OriginOf origin_of) : origin_of_(origin_of) {}

  // Where something meant for one document goes now.
  enum class Delivery {
    ToDocument,   // its frame still holds that document
    GoneWarning,  // a later document holds the frame, and it and every document between them
                  // share the asker's origin (the page reloaded): it hears only that the
                  // callback is gone
    Drop,         // anything else: another origin, no document, an unknown one
  };

  // A new document has committed in the frame with the address. It takes the next number, or
  // `number` where the backend names its documents itself (then never 0). A new top-level
  // document ends the documents of every frame.
  const Document& commit(Frame frame, std::string_view address, std::uint64_t number = 0);
  // The frame has left its page, and its document with it.
  void remove_frame(Frame frame);
  // The frame's document has ended, and the frame holds one that the engine did not report (it
  // runs no script, say). Nothing is known of that one's origin, so no later document counts as
  // following the ended one.
  void end(Frame frame);
  // Every document has gone at once (the engine's process that held them ended); a document of
  // the same origin that commits next still counts as following them.
  void clear();

  // The frame's document; none before the first commit and after an end.
  [[nodiscard]] const Document* current(Frame frame = 0) const;
  [[nodiscard]] bool holds(Frame frame, std::uint64_t number) const;
  // Whether the address that the engine names as a message's sender has the origin that the
  // frame's document committed with. An opaque origin matches none, a frame without a document
  // nothing.
  [[nodiscard]] bool sent_by_current(Frame frame, std::string_view sender) const;
  [[nodiscard]] Delivery deliver_to(Frame frame, std::uint64_t number) const;

  // The ASCII serialisation of an address's origin, as the core's address parser reads it; empty
  // when it is opaque or the address does not parse.
  [[nodiscard]] static std::string origin_of(std::string_view address);

 private:
  // How many documents before the current one a frame remembers as of its origin.
  static constexpr std::size_t kSameOriginKept = 64;

  struct FrameRecord {
    std::optional<Document> document;  // none after an end
    std::string last_origin;           // the origin of the last document, ended or not
    // The numbers of the documents before the current one that share its origin, the latest
    // last; the run breaks at the first of another origin.
    std::deque<std::uint64_t> same_origin_before;
    // The last sender address found to have the document's origin: most messages repeat it.
    mutable std::string matched_sender;
  };

  OriginOf origin_of_;
  std::map<Frame, FrameRecord> frames_;
  std::uint64_t last_number_ = 0;
};

}  // namespace oriel
