#pragma once
// The event registry: which document of which window listens for which event, and the delivery
// of events to them. A page's own registry (in its start-up scripts) holds the handlers; this one
// holds what the native side must know: where to deliver, and whether a window's page decides
// about closing itself.
//
// Every registration belongs to the document that made it, and an event goes only to documents
// that registered for it: a document that never registered (a page the bridge refuses, whatever
// it writes into its own globals) hears nothing of the window. Where the backend tells documents
// apart (a FrameToken with a document), a registration lives no longer than its document: the
// next document to announce itself in the frame ends it, a registration that arrives for a
// document the frame no longer holds is dropped, and each document announces itself once. Which
// document each frame holds is kept in a document ledger per window, under the rules that every
// backend's documents keep.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/startup_scripts.hpp"
#include "oriel/invoke.hpp"
#include "oriel/port/document_ledger.hpp"

namespace oriel {

class EventRegistry {
 public:
  // Evaluates a script in one document of a window, from any thread.
  using Evaluate =
      std::function<void(const std::string& label, FrameToken frame, std::string script)>;

  EventRegistry(EventScriptNames names, Evaluate evaluate);

  [[nodiscard]] const EventScriptNames& names() const { return names_; }

  // A document announced itself in its frame (the page-load notice): what the documents before it
  // in that frame registered is dropped, and for a new top-level document what every frame
  // registered under the one before it. A document that has announced itself already changes
  // nothing. Returns whether the notice was taken.
  bool announce(const std::string& label, FrameToken document, std::string_view address = {});

  // Registers the page callback `handler` as a listener of the document in `frame`, in the page's
  // registry as well; returns the listener's id. A document that its frame no longer holds gets
  // an id but no registration.
  std::uint32_t listen(const std::string& label, FrameToken frame, const std::string& event,
                       const std::optional<std::string>& event_label, std::uint32_t handler);
  // Removes a listener of the window, in the calling document's registry as well.
  void unlisten(const std::string& label, FrameToken frame, const std::string& event,
                std::uint32_t listener);

  // Drops the listeners of a frame that left its page, with the document in it.
  void forget_frame(const std::string& label, FrameToken frame);
  // A document has ended without a successor that announced itself: drops what it registered,
  // and for a top-level document what every frame registered under it.
  void end_document(const std::string& label, FrameToken document);
  // Drops every listener of a window whose documents are all gone (or the window itself).
  void forget_window(const std::string& label);

  [[nodiscard]] bool has_listener(const std::string& label, const std::string& event) const;

  // Delivers an event to the documents of a window that listen for it, and to no other.
  void deliver(const std::string& label, const std::string& event,
               const std::optional<std::string>& event_label, const nlohmann::json& payload);

 private:
  struct Listener {
    FrameToken document;             // the document that registered
    std::uint64_t top_document = 0;  // the top-level document it was registered under
  };
  struct Window {
    std::map<std::string, std::map<std::uint32_t, Listener>> listeners;  // event → id → listener
    DocumentLedger documents;  // the document each frame holds, as announced
  };
  // Drops the listeners for which drop(listener) holds.
  template <typename Predicate>
  static void drop_if(Window& window, Predicate drop);

  EventScriptNames names_;
  Evaluate evaluate_;
  mutable std::mutex mutex_;
  std::map<std::string, Window> windows_;
  std::uint32_t next_listener_ = 1;
};

}  // namespace oriel
