#pragma once
// The event registry: which document of which window listens for which event, and the delivery
// of events to them. A page's own registry (in its start-up scripts) holds the handlers; this one
// holds what the native side must know: where to deliver, and whether a window's page decides
// about closing itself.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/startup_scripts.hpp"
#include "oriel/invoke.hpp"

namespace oriel {

class EventRegistry {
 public:
  // Evaluates a script in one document of a window, from any thread.
  using Evaluate = std::function<void(const std::string& label, FrameToken frame, std::string script)>;

  EventRegistry(EventScriptNames names, Evaluate evaluate);

  [[nodiscard]] const EventScriptNames& names() const { return names_; }

  // Registers the page callback `handler` as a listener of the document in `frame`, in the page's
  // registry as well; returns the listener's id.
  std::uint32_t listen(const std::string& label, FrameToken frame, const std::string& event,
                       const std::optional<std::string>& event_label, std::uint32_t handler);
  // Removes a listener of the window, in the calling document's registry as well.
  void unlisten(const std::string& label, FrameToken frame, const std::string& event, std::uint32_t listener);

  // Drops the listeners that the document in `frame` registered (for the top-level document:
  // every frame's, since a new top-level document replaces them all).
  void forget(const std::string& label, FrameToken frame);
  // Drops every listener of a window that is gone.
  void forget_window(const std::string& label);

  [[nodiscard]] bool has_listener(const std::string& label, const std::string& event) const;

  // Delivers an event to a window: to its top-level document always, and to every frame of the
  // window that listens for it.
  void deliver(const std::string& label, const std::string& event, const std::optional<std::string>& event_label,
               const nlohmann::json& payload);

 private:
  EventScriptNames names_;
  Evaluate evaluate_;
  mutable std::mutex mutex_;
  // label → event → listener id → the document that keeps the listener
  std::map<std::string, std::map<std::string, std::map<std::uint32_t, FrameToken>>> listeners_;
  std::uint32_t next_listener_ = 1;
};

}  // namespace oriel
