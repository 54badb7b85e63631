/*
 * Guards a map from label to target with one mutex; methods return copies, so results stay valid
 * after the lock is released.
 */
#include "app/window_registry.hpp"

namespace oriel {

void WindowRegistry::add(const std::string& label, std::shared_ptr<ScriptTarget> top) {
  std::lock_guard lock(mutex_);
  windows_[label] = std::move(top);
}

std::vector<std::string> WindowRegistry::remove(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
  // Read under the same lock as the erase, so the list shows the map just as this removal left it.
  std::vector<std::string> others;
  for (const auto& [other, target] : windows_) others.push_back(other);
  return others;
}

bool WindowRegistry::contains(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return windows_.count(label) != 0;
}

std::vector<std::string> WindowRegistry::labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, target] : windows_) labels.push_back(label);
  return labels;
}

std::shared_ptr<ScriptTarget> WindowRegistry::top_target(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  // The caller's shared_ptr keeps the target alive even if the window is removed meanwhile.
  return it == windows_.end() ? nullptr : it->second;
}

}  // namespace oriel
