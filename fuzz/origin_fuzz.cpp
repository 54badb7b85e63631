// The internal-origin handler with arbitrary request URLs. The compiled-in site always has its
// page, so every request must be answered, with one of the site's files, the two headers, and at
// most one diagnostic line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "oriel/internal_origin.hpp"
#include "site/sniff.hpp"
#include "text/encoding.hpp"
#include "site_assets.hpp"

namespace {

int g_lines = 0;

const std::set<std::string>& site_files() {
  static const std::set<std::string> files = [] {
    std::set<std::string> all;
    for (const auto& entry : lumivar::site_assets()->entries())
      all.insert(*lumivar::site_assets()->get(entry.key));
    return all;
  }();
  return files;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const oriel::InternalOriginHandler handlers[2] = {
      {lumivar::site_assets(), std::string(oriel::kWindowsInternalOrigin),
       "https://workspace.lumivar.app",
       [](std::string_view line) {
         ++g_lines;
         check(line.starts_with("Asset `") && line.ends_with(".html\n"));
       }},
      {lumivar::site_assets(), std::string(oriel::kLinuxInternalOrigin),
       "https://workspace.lumivar.app", [](std::string_view) { ++g_lines; }},
  };
  if (size == 0) return 0;
  // The first byte picks the origin and whether the rest is a path under it or a whole URL.
  const std::uint8_t control = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto& handler = handlers[control & 1];
  const std::string_view origin =
      (control & 1) ? oriel::kLinuxInternalOrigin : oriel::kWindowsInternalOrigin;
  oriel::WebRequest request;
  request.url = (control & 2) ? std::string(rest) : std::string(origin) + std::string(rest);
  request.method = (control & 4) ? "POST" : "GET";

  g_lines = 0;
  const auto response = handler(request);
  check(response.has_value());
  check(g_lines <= 1);
  check(response->status == 200 && response->reason == "OK");
  check(response->headers.size() == 2);
  check(response->headers[0].first == "Content-Type" && !response->headers[0].second.empty());
  check(response->headers[1] ==
        std::pair<std::string, std::string>("Access-Control-Allow-Origin",
                                            "https://workspace.lumivar.app"));
  check(site_files().contains(response->body));

  // The helpers on their own, with the raw bytes.
  (void)oriel::site::sniff_content_type(rest);
  const std::string repaired = oriel::text::utf8_with_replacements(rest);
  check(oriel::text::utf8_with_replacements(repaired) == repaired);
  check(oriel::text::is_valid_utf8(repaired));
  check(oriel::text::is_valid_utf8(rest) == (repaired == rest));
  return 0;
}
