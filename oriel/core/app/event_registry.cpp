/*
 * Records, for each window label, the current document of each frame and the listeners that
 * documents have registered, so that an event is sent only where something listens. announce makes
 * a document current and drops what its predecessors registered; listen then accepts numbered
 * documents only while they are current, so the notice must come first. mutex_ guards the windows
 * and the id counter, and is released before evaluate_ is called, which keeps script evaluation
 * outside the lock.
 */
#include "app/event_registry.hpp"

#include <set>

namespace oriel {

EventRegistry::EventRegistry(EventScriptNames names, Evaluate evaluate)
    : names_(std::move(names)), evaluate_(std::move(evaluate)) {}

// The caller holds mutex_. An event left without listeners is erased too, because has_listener
// looks only for the event's key.
template <typename Predicate>
void EventRegistry::drop_if(Window& window, Predicate drop) {
  for (auto event = window.listeners.begin(); event != window.listeners.end();) {
    std::erase_if(event->second, [&drop](const auto& entry) { return drop(entry.second); });
    event = event->second.empty() ? window.listeners.erase(event) : std::next(event);
  }
}

// Returns true when the notice started a document afresh, false when a numbered document that is
// already current repeats it. The repeat keeps the listeners registered since the first notice.
bool EventRegistry::announce(const std::string& label, FrameToken document,
                             std::string_view address) {
  std::lock_guard lock(mutex_);
  Window& window = windows_[label];
  if (document.document == 0) {
    // Documents the backend cannot tell apart: every notice starts the frame afresh.
    if (document.is_top()) {
      window = Window{};
    } else {
      drop_if(window, [&](const Listener& l) { return l.document.value == document.value; });
    }
    return true;
  }
  if (window.documents.holds(document.value, document.document)) return false;
  // A new top-level document ends every frame's, and what they registered goes with them.
  window.documents.commit(document.value, address, document.document);
  if (document.is_top()) {
    // When top-level document 9 replaces 7, listeners recorded under 7 go, including those of
    // documents in its child frames.
    drop_if(window, [&](const Listener& l) { return l.top_document != document.document; });
  } else {
    drop_if(window, [&](const Listener& l) {
      return l.document.value == document.value && l.document.document != document.document;
    });
  }
  return true;
}

std::uint32_t EventRegistry::listen(const std::string& label, FrameToken frame,
                                    const std::string& event,
                                    const std::optional<std::string>& event_label,
                                    std::uint32_t handler) {
  std::uint32_t id = 0;
  bool current = true;
  {
    std::lock_guard lock(mutex_);
    id = next_listener_++;
    Window& window = windows_[label];
    const DocumentLedger::Document* top_document = window.documents.current(0);
    // A child frame's listener also records the top-level document it lives under, or 0 if none is
    // held, so that it can be dropped along with that document.
    const std::uint64_t top = top_document ? top_document->number : 0;
    if (frame.document != 0) current = window.documents.holds(frame.value, frame.document);
    if (current)
      window.listeners[event].emplace(id, Listener{frame, frame.is_top() ? frame.document : top});
  }
  // The page's registry only for a document that is still there; the backend would not reach
  // another one anyway.
  if (current)
    evaluate_(label, frame, listen_script(names_.registry, event, event_label, id, handler));
  // The id is returned even when the document was no longer current and nothing was recorded.
  return id;
}

void EventRegistry::unlisten(const std::string& label, FrameToken frame, const std::string& event,
                             std::uint32_t listener) {
  {
    std::lock_guard lock(mutex_);
    if (const auto window = windows_.find(label); window != windows_.end()) {
      auto& listeners = window->second.listeners;
      if (const auto found = listeners.find(event); found != listeners.end()) {
        found->second.erase(listener);
        // An empty entry would make has_listener report a listener that is gone.
        if (found->second.empty()) listeners.erase(found);
      }
    }
  }
  evaluate_(label, frame, unlisten_script(names_.registry, event, listener));
}

void EventRegistry::forget_frame(const std::string& label, FrameToken frame) {
  if (frame.is_top()) return;  // a top-level document is replaced, and announces its successor
  std::lock_guard lock(mutex_);
  const auto window = windows_.find(label);
  if (window == windows_.end()) return;
  window->second.documents.remove_frame(frame.value);
  // Matches the frame alone, whatever the document's number, since the whole frame is gone.
  drop_if(window->second, [&](const Listener& l) { return l.document.value == frame.value; });
}

void EventRegistry::end_document(const std::string& label, FrameToken document) {
  if (document.document == 0) return;  // names no document in particular
  std::lock_guard lock(mutex_);
  const auto window = windows_.find(label);
  if (window == windows_.end()) return;
  Window& w = window->second;
  if (document.is_top()) {
    drop_if(w, [&](const Listener& l) { return l.top_document == document.document; });
    // Its frames went with it; until the next document announces itself, none is held.
    if (w.documents.holds(0, document.document)) w.documents.end(0);
    return;
  }
  drop_if(w, [&](const Listener& l) { return l.document == document; });
  // The end may be reported after the successor's notice. If 13 has already replaced 12, ending 12
  // must leave 13 current.
  if (w.documents.holds(document.value, document.document)) w.documents.end(document.value);
}

void EventRegistry::forget_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

bool EventRegistry::has_listener(const std::string& label, const std::string& event) const {
  std::lock_guard lock(mutex_);
  const auto window = windows_.find(label);
  return window != windows_.end() && window->second.listeners.count(event) != 0;
}

void EventRegistry::deliver(const std::string& label, const std::string& event,
                            const std::optional<std::string>& event_label,
                            const nlohmann::json& payload) {
  // A set, so a document with three listeners for the event gets the script once. It is filled
  // under the lock and used after it.
  std::set<FrameToken> documents;
  {
    std::lock_guard lock(mutex_);
    if (const auto window = windows_.find(label); window != windows_.end()) {
      if (const auto found = window->second.listeners.find(event);
          found != window->second.listeners.end()) {
        for (const auto& [id, listener] : found->second) documents.insert(listener.document);
      }
    }
  }
  if (documents.empty()) return;
  const std::string script = event_delivery_script(names_.dispatch, event, event_label, payload);
  for (const FrameToken document : documents) evaluate_(label, document, script);
}

}  // namespace oriel
