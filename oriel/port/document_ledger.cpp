// The ledger's rules, beside the port's declaration of them: the core builds them in, and so does
// the web-process module of the GTK backend, with an origin reader of its own; so they include
// nothing but the port.
#include "oriel/port/document_ledger.hpp"

#include <algorithm>

namespace oriel {

const DocumentLedger::Document& DocumentLedger::commit(Frame frame, std::string_view address,
                                                       std::uint64_t number) {
  if (frame == 0) {
    // The frames of the page before went with it.
    std::erase_if(frames_, [](const auto& entry) { return entry.first != 0; });
  }
  FrameRecord& record = frames_[frame];
  std::string origin = origin_of_(address);
  if (!origin.empty() && origin == record.last_origin) {
    if (record.document) record.same_origin_before.push_back(record.document->number);
    while (record.same_origin_before.size() > kSameOriginKept)
      record.same_origin_before.pop_front();
  } else {
    record.same_origin_before.clear();
  }
  if (number == 0) number = ++last_number_;
  last_number_ = std::max(last_number_, number);
  record.last_origin = origin;
  record.matched_sender.clear();
  record.document = Document{number, std::string(address), std::move(origin)};
  return *record.document;
}

void DocumentLedger::remove_frame(Frame frame) {
  if (frame == 0) {
    clear();
    return;
  }
  frames_.erase(frame);
}

void DocumentLedger::clear() {
  std::erase_if(frames_, [](const auto& entry) { return entry.first != 0; });
  const auto top = frames_.find(0);
  if (top == frames_.end() || !top->second.document) return;
  // The ended document still counts for the run of its origin: an answer for it reaches a reload
  // of the same origin as the warning that the callback is gone.
  FrameRecord& record = top->second;
  record.same_origin_before.push_back(record.document->number);
  while (record.same_origin_before.size() > kSameOriginKept) record.same_origin_before.pop_front();
  record.document.reset();
  record.matched_sender.clear();
}

void DocumentLedger::end(Frame frame) {
  // A top-level document takes its page's frames with it.
  if (frame == 0) std::erase_if(frames_, [](const auto& entry) { return entry.first != 0; });
  const auto found = frames_.find(frame);
  if (found == frames_.end()) return;
  FrameRecord& record = found->second;
  record.document.reset();
  record.last_origin.clear();
  record.same_origin_before.clear();
  record.matched_sender.clear();
}

const DocumentLedger::Document* DocumentLedger::current(Frame frame) const {
  const auto found = frames_.find(frame);
  if (found == frames_.end() || !found->second.document) return nullptr;
  return &*found->second.document;
}

bool DocumentLedger::holds(Frame frame, std::uint64_t number) const {
  const Document* document = current(frame);
  return document && number != 0 && document->number == number;
}

bool DocumentLedger::sent_by_current(Frame frame, std::string_view sender) const {
  const auto found = frames_.find(frame);
  if (found == frames_.end() || !found->second.document) return false;
  const FrameRecord& record = found->second;
  if (record.document->origin.empty()) return false;
  if (!record.matched_sender.empty() && record.matched_sender == sender) return true;
  if (origin_of_(sender) != record.document->origin) return false;
  record.matched_sender = std::string(sender);
  return true;
}

DocumentLedger::Delivery DocumentLedger::deliver_to(Frame frame, std::uint64_t number) const {
  const auto found = frames_.find(frame);
  if (found == frames_.end() || !found->second.document || number == 0) return Delivery::Drop;
  const FrameRecord& record = found->second;
  if (record.document->number == number) return Delivery::ToDocument;
  const auto& before = record.same_origin_before;
  return std::find(before.begin(), before.end(), number) != before.end() ? Delivery::GoneWarning
                                                                         : Delivery::Drop;
}

}  // namespace oriel
