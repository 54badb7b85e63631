/*
 * Grants access only when a single entry matches both window and origin; otherwise the refusal
 * text tells which half failed.
 */
#include "bridge/remote_access.hpp"

#include <algorithm>

#include "oriel/port/texts.hpp"

namespace oriel {

std::variant<const RemoteBridgeDomain*, std::string> RemoteAccessList::lookup(
    std::string_view label, std::string_view scheme, std::string_view host,
    std::string_view url) const {
  bool window_matched = false;
  bool domain_matched = false;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
      const bool window =
          std::find(entry.windows.begin(), entry.windows.end(), label) != entry.windows.end();
      const bool domain = (!entry.scheme || *entry.scheme == scheme) && entry.domain == host;
      if (window && domain) return &entry;
      // The flags gather across entries: with (main, a.test) and (side, b.test), main at b.test
      // sets both, and the URL refusal wins.
      window_matched |= window;
      domain_matched |= domain;
    }
  }
  if (window_matched) return texts::scope_url(url);
  if (domain_matched) return texts::scope_window(label);
  return texts::scope_window_and_url(label, url);
}

}  // namespace oriel
