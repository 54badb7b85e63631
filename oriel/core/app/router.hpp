#pragma once
// The bridge's router: where a page stands with the bridge (local, remote with an entry of the
// settings, or refused) and where each of its messages goes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/message.hpp"
#include "bridge/remote_access.hpp"
#include "oriel/invoke.hpp"
#include "oriel/settings.hpp"
#include "oriel/url.hpp"

namespace oriel {

// Where a page stands with the bridge. Decided by the address of the document that posted.
struct PageAccess {
  bool local = false;
  const RemoteBridgeDomain* entry = nullptr;  // the remote page's entry
  EncodedJson refusal;                        // for a page with neither
};

// Where one message goes.
struct Route {
  enum class To { Refusal, Group, Application } to = To::Refusal;
  EncodedJson refusal;  // the rejection the page receives, for To::Refusal
};

class Router {
 public:
  // internal_origin: the origin of the shell's internal site, whose pages are local.
  Router(std::string_view internal_origin, std::vector<RemoteBridgeDomain> remote_domains);

  // Main thread only: the last classification is kept, since pages post many messages from one
  // address and the outcome depends on nothing else.
  const PageAccess& classify(const std::string& label, const std::string& source_url);

  // Where the message of the document at source_url in window `label` goes.
  Route route(const std::string& label, const std::string& source_url,
              const BridgeMessage& message);

 private:
  [[nodiscard]] bool is_local(const Url& page) const;

  std::optional<Url> internal_origin_;
  RemoteAccessList remote_access_;

  std::string classified_label_;
  std::string classified_url_;
  PageAccess classified_;
  bool has_classified_ = false;
};

// The plug-in that a command names ("plugin:NAME|OPERATION"), or none when the command is the
// application's own. Every "plugin:" in the command is dropped before the name is read.
std::optional<std::string> plugin_name(std::string_view command);

}  // namespace oriel
