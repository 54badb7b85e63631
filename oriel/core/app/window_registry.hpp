#pragma once
// The shell's windows by label, each with the target that reaches its top-level document. Read
// from worker threads (group operations), changed on the main thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oriel/invoke.hpp"

namespace oriel {

class WindowRegistry {
 public:
  // Registers a window, or replaces the target of one already registered.
  void add(const std::string& label, std::shared_ptr<ScriptTarget> top);
  // Removes a window; returns the labels of the windows that remain.
  std::vector<std::string> remove(const std::string& label);

  [[nodiscard]] bool contains(const std::string& label) const;
  [[nodiscard]] std::vector<std::string> labels() const;
  // The target of the window's top-level document, or null for a window that is not registered.
  [[nodiscard]] std::shared_ptr<ScriptTarget> top_target(const std::string& label) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ScriptTarget>> windows_;
};

}  // namespace oriel
