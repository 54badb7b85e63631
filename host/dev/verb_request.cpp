// lumivar-dev request: one request of the internal origin, answered by the same handler and table
// as the window's web view.
#include <cstdio>
#include <string>
#include <string_view>

#include "app_settings.hpp"
#include "dev_verb.hpp"
#include "oriel/internal_origin.hpp"
#include "oriel/url.hpp"
#include "site_assets.hpp"

namespace lumivar::dev {
namespace {

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Whether a request filter ("*" for any run of characters) matches an address, as the web view
// that hands the shell requests by filter matches them.
bool filter_matches(std::string_view filter, std::string_view address) {
  const auto star = filter.find('*');
  if (star == std::string_view::npos) return filter == address;
  if (!address.starts_with(filter.substr(0, star))) return false;
  const std::string_view rest = filter.substr(star + 1);
  for (std::size_t at = star; at <= address.size(); ++at) {
    if (filter_matches(rest, address.substr(at))) return true;
  }
  return false;
}

int run_request(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  std::string method_storage;
  const std::string* method = take_option(args, "--method", method_storage);
  if (args.size() != 1) {
    std::fputs("usage: lumivar-dev request URL [--method METHOD]\n", stderr);
    return 2;
  }

  oriel::WebRequest request;
  request.url = args[0];
  if (method) request.method = *method;

  // Addresses that the Windows web view hands the shell are answered as there; everything else
  // as the Linux one sees the site.
  const std::string_view internal_origin =
      filter_matches(oriel::protocol::kHttpsHostOrigin.resource_filter, request.url)
          ? oriel::kWindowsInternalOrigin
          : oriel::kLinuxInternalOrigin;
  // The main window opens the workspace address: its origin is the one granted access.
  auto start = oriel::Url::parse(kWorkspaceAddress);
  if (!start) {
    std::fprintf(stderr, "invalid workspace address: %s\n", start.error().debug().c_str());
    return 101;
  }
  const oriel::InternalOriginHandler handler(site_assets(), std::string(internal_origin),
                                             start->origin());

  const auto response = handler(request);
  if (!response) {
    std::fputs("no answer\n", stdout);
    return 1;
  }
  print(std::to_string(response->status) + " " + response->reason + "\n");
  for (const auto& [name, value] : response->headers) print(name + ": " + value + "\n");
  print("\n");
  print(response->body);
  std::fflush(stdout);
  return 0;
}

const std::string kRequestHelp =
    "Answers URL as the internal origin does (" +
    std::string(oriel::protocol::kHttpsHostOrigin.resource_filter) +
    " as on Windows, anything else as " + std::string(oriel::kLinuxInternalOrigin) +
    "\n"
    "      on Linux) for the main window, and prints the status line, the headers, a blank line "
    "and the body.\n"
    "      Exit code 1 and \"no answer\" when the shell would give none.";

const Registration registration{Verb{
    "request",
    "request URL [--method METHOD]",
    kRequestHelp,
    run_request,
}};

}  // namespace
}  // namespace lumivar::dev
