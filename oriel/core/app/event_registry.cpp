#include "app/event_registry.hpp"

#include <set>

namespace oriel {

EventRegistry::EventRegistry(EventScriptNames names, Evaluate evaluate)
    : names_(std::move(names)), evaluate_(std::move(evaluate)) {}

std::uint32_t EventRegistry::listen(const std::string& label, FrameToken frame, const std::string& event,
                                    const std::optional<std::string>& event_label, std::uint32_t handler) {
  std::uint32_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_listener_++;
    listeners_[label][event].emplace(id, frame);
  }
  evaluate_(label, frame, listen_script(names_.registry, event, event_label, id, handler));
  return id;
}

void EventRegistry::unlisten(const std::string& label, FrameToken frame, const std::string& event,
                             std::uint32_t listener) {
  {
    std::lock_guard lock(mutex_);
    if (const auto window = listeners_.find(label); window != listeners_.end()) {
      if (const auto found = window->second.find(event); found != window->second.end()) {
        found->second.erase(listener);
        if (found->second.empty()) window->second.erase(found);
      }
    }
  }
  evaluate_(label, frame, unlisten_script(names_.registry, event, listener));
}

void EventRegistry::forget(const std::string& label, FrameToken frame) {
  std::lock_guard lock(mutex_);
  const auto window = listeners_.find(label);
  if (window == listeners_.end()) return;
  if (frame.is_top()) {
    listeners_.erase(window);
    return;
  }
  for (auto event = window->second.begin(); event != window->second.end();) {
    std::erase_if(event->second, [frame](const auto& entry) { return entry.second == frame; });
    event = event->second.empty() ? window->second.erase(event) : std::next(event);
  }
}

void EventRegistry::forget_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  listeners_.erase(label);
}

bool EventRegistry::has_listener(const std::string& label, const std::string& event) const {
  std::lock_guard lock(mutex_);
  const auto window = listeners_.find(label);
  return window != listeners_.end() && window->second.count(event) != 0;
}

void EventRegistry::deliver(const std::string& label, const std::string& event,
                            const std::optional<std::string>& event_label, const nlohmann::json& payload) {
  std::set<FrameToken> frames{FrameToken::top()};
  {
    std::lock_guard lock(mutex_);
    if (const auto window = listeners_.find(label); window != listeners_.end()) {
      if (const auto found = window->second.find(event); found != window->second.end()) {
        for (const auto& [id, frame] : found->second) frames.insert(frame);
      }
    }
  }
  const std::string script = event_delivery_script(names_.dispatch, event, event_label, payload);
  for (const FrameToken frame : frames) evaluate_(label, frame, script);
}

}  // namespace oriel
