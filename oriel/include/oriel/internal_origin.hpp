#pragma once
// Serves the AssetTable at the internal origin: the shell installs one handler per web view.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "oriel/asset_table.hpp"
#include "oriel/protocol.hpp"
#include "oriel/web_resource.hpp"

namespace oriel {

// The internal origin on each system: an https origin on Windows, which WebView2 lets the shell
// intercept; a custom scheme on Linux, where WebKitGTK cannot intercept https. Their parts are the
// protocol's (oriel/protocol.hpp, generated from the protocol's table).
inline constexpr std::string_view kWindowsInternalOrigin = protocol::kHttpsHostOrigin.origin;
inline constexpr std::string_view kLinuxInternalOrigin = protocol::kCustomSchemeOrigin.origin;

class InternalOriginHandler {
 public:
  // Receives each diagnostic line, line feed included.
  using DiagnosticSink = std::function<void(std::string_view line)>;

  // `internal_origin` is the origin the web view reaches the site at (no trailing "/");
  // `access_origin` is the origin of the address that the window opens, which every answer
  // grants cross-origin read access. Diagnostics go to standard error unless a sink is given.
  InternalOriginHandler(std::shared_ptr<const AssetTable> assets, std::string internal_origin,
                        std::string access_origin, DiagnosticSink diagnostics = {});

  // The answer for one request; no value when nothing of the site can answer it. The request's
  // method, headers and body do not change the answer.
  [[nodiscard]] std::optional<WebResponse> operator()(const WebRequest& request) const;

 private:
  std::shared_ptr<const AssetTable> assets_;
  std::string internal_origin_;
  std::string access_origin_;
  DiagnosticSink diagnostics_;
};

}  // namespace oriel
