/*
 * Classifies the page that posted a message, then picks where the message goes. A page is local
 * when its origin matches the internal one; otherwise the remote access list yields either an
 * entry or a refusal text. route() asks classify() first, and the entry's limits on groups and
 * plug-ins then bind remote pages only.
 */
#include "app/router.hpp"

#include <algorithm>

#include "bridge/page_names.hpp"
#include "bridge/scripts.hpp"
#include "oriel/port/texts.hpp"

namespace oriel {

using nlohmann::json;

namespace {

EncodedJson refusal_text(std::string_view text) {
  return EncodedJson{script_literal(json(std::string(text)))};
}

}  // namespace

Router::Router(std::string_view internal_origin, std::vector<RemoteBridgeDomain> remote_domains)
    : remote_access_(std::move(remote_domains)) {
  // An origin that does not parse leaves internal_origin_ empty, and then is_local() holds for no
  // page.
  if (auto origin = Url::parse(internal_origin)) internal_origin_ = std::move(origin).value();
}

bool Router::is_local(const Url& page) const {
  return internal_origin_ && page.scheme() == internal_origin_->scheme() &&
         page.hostname() == internal_origin_->hostname() &&
         page.port_number() == internal_origin_->port_number();
}

const PageAccess& Router::classify(const std::string& label, const std::string& source_url) {
  // The returned reference is to the one cached slot, so a later call with another label or
  // address changes what it shows.
  if (has_classified_ && classified_url_ == source_url && classified_label_ == label)
    return classified_;
  PageAccess access;
  const auto page = Url::parse(source_url);
  access.local = page && is_local(*page);
  if (!access.local) {
    // An address that does not parse is looked up too, with an empty scheme and host.
    auto found = remote_access_.lookup(
        label, page ? page->scheme() : std::string_view(),
        page ? std::string_view(page->hostname()) : std::string_view(), source_url);
    if (auto* match = std::get_if<const RemoteBridgeDomain*>(&found)) {
      access.entry = *match;
    } else {
      access.refusal = refusal_text(std::get<std::string>(found));
    }
  }
  classified_label_ = label;
  classified_url_ = source_url;
  classified_ = std::move(access);
  has_classified_ = true;
  return classified_;
}

Route Router::route(const std::string& label, const std::string& source_url,
                    const BridgeMessage& message) {
  const PageAccess& access = classify(label, source_url);
  if (!access.local && !access.entry) return Route{Route::To::Refusal, access.refusal};
  const RemoteBridgeDomain* entry = access.entry;
  if (message.group) {
    if (entry && !entry->groups_allowed)
      return Route{Route::To::Refusal, refusal_text(texts::kNotAllowedByScope)};
    return Route{Route::To::Group, {}};
  }
  if (const auto plugin = plugin_name(message.cmd)) {
    if (entry &&
        std::find(entry->plugins.begin(), entry->plugins.end(), *plugin) == entry->plugins.end()) {
      return Route{Route::To::Refusal, refusal_text(texts::kNotAllowedByScope)};
    }
    // No plug-in is registered with the shell.
    return Route{Route::To::Refusal, refusal_text(texts::plugin_not_found(*plugin))};
  }
  // A remote page gets here by its entry alone; groups_allowed and plugins do not bear on the
  // application's own commands.
  return Route{Route::To::Application, {}};
}

std::optional<std::string> plugin_name(std::string_view command) {
  const std::string_view prefix = page_names::kPluginPrefix;
  if (!command.starts_with(prefix)) return std::nullopt;
  std::string rest(command);
  // "plugin:plugin:fs|read" becomes "fs|read" and yields "fs"; without a separator, the find below
  // gives npos and substr returns the whole rest.
  for (auto at = rest.find(prefix); at != std::string::npos; at = rest.find(prefix, at))
    rest.erase(at, prefix.size());
  return rest.substr(0, rest.find(page_names::kPluginSeparator));
}

}  // namespace oriel
