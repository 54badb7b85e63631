#pragma once
// The remote origins granted bridge access, read under a lock held only for the lookup.
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "oriel/settings.hpp"

namespace oriel {

class RemoteAccessList {
 public:
  explicit RemoteAccessList(std::vector<RemoteBridgeDomain> entries)
      : entries_(std::move(entries)) {}

  // The first entry that matches both the calling window and the page's scheme and host, or
  // the refusal text for the page. Entries never change, so the pointer stays valid.
  std::variant<const RemoteBridgeDomain*, std::string> lookup(std::string_view label,
                                                              std::string_view scheme,
                                                              std::string_view host,
                                                              std::string_view url) const;

 private:
  mutable std::mutex mutex_;
  const std::vector<RemoteBridgeDomain> entries_;
};

}  // namespace oriel
