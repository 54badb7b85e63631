/*
 * Turns a platform's kind of internal site address into one entry of the protocol's table and
 * fills the origin, scheme, host and filter from that same entry, so the four agree; the remaining
 * names are the same on every platform.
 */
#include "bridge/platform_names.hpp"

#include "bridge/page_names.hpp"
#include "bridge/protocol_tables.hpp"
#include "oriel/protocol.hpp"

namespace oriel {

namespace {

const protocol::InternalOriginParts& origin_parts(InternalSiteAddress site) {
  switch (site) {
    case InternalSiteAddress::HttpsHost:
      return protocol::kHttpsHostOrigin;
    case InternalSiteAddress::CustomScheme:
      return protocol::kCustomSchemeOrigin;
  }
  // Reached only when `site` holds a value that no case lists; without it, control would run off
  // the end of a function that must return a reference.
  return protocol::kCustomSchemeOrigin;
}

}  // namespace

std::string_view internal_origin(InternalSiteAddress site) { return origin_parts(site).origin; }

std::string_view platform_name(OperatingSystem system) { return protocol::platform_name(system); }

ShellNames shell_names(const Platform& platform) {
  const protocol::InternalOriginParts& origin = origin_parts(platform.site);
  ShellNames names;
  names.internal_origin = std::string(origin.origin);
  names.internal_scheme = std::string(origin.scheme);
  names.internal_host = std::string(origin.host);
  names.resource_filter = std::string(origin.resource_filter);
  names.message_handler = std::string(page_names::kMessageHandler);
  names.left_mouse_down = std::string(page_names::kLeftMouseDown);
  names.mouse_move = std::string(page_names::kMouseMove);
  names.document_guard = std::string(page_names::kDocumentGuard);
  return names;
}

}  // namespace oriel
