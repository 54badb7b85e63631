#include "oriel/internal_origin.hpp"

#include <iostream>

#include "site/sniff.hpp"
#include "text/encoding.hpp"

namespace oriel {
namespace {

// The request path: what follows the internal origin, up to the query or fragment. A URL that
// does not continue the origin with a path (another host that merely starts with the same text)
// has the empty path.
std::string_view request_path(std::string_view url, std::string_view origin) {
  url = url.substr(0, url.find_first_of("?#"));
  if (!url.starts_with(origin)) return {};
  const auto path = url.substr(origin.size());
  if (!path.empty() && path.front() != '/') return {};
  return path;
}

// "/", "\", empty and "." segments separate; ".." stays as it is and so matches no key.
std::string key_of(std::string_view name) {
  std::string key;
  std::size_t begin = 0;
  while (begin <= name.size()) {
    auto end = name.find_first_of("/\\", begin);
    if (end == std::string_view::npos) end = name.size();
    const auto segment = name.substr(begin, end - begin);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    begin = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string_view content_type(std::string_view name, std::string_view bytes) {
  if (!name.ends_with(".svg")) {
    if (auto sniffed = site::sniff_content_type(bytes); sniffed && *sniffed != "text/plain")
      return *sniffed;
  }
  return site::content_type_for_name(name);
}

}  // namespace

InternalOriginHandler::InternalOriginHandler(std::shared_ptr<const AssetTable> assets,
                                             std::string internal_origin, std::string access_origin,
                                             DiagnosticSink diagnostics)
    : assets_(std::move(assets)),
      internal_origin_(std::move(internal_origin)),
      access_origin_(std::move(access_origin)),
      diagnostics_(std::move(diagnostics)) {
  if (!diagnostics_) diagnostics_ = [](std::string_view line) { std::cerr << line << std::flush; };
}

std::optional<WebResponse> InternalOriginHandler::operator()(const WebRequest& request) const {
  if (!assets_) return std::nullopt;

  std::string_view path = request_path(request.url, internal_origin_);
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = text::utf8_with_replacements(text::percent_decode(path));
  const std::string name = decoded.empty() ? std::string("index.html") : decoded.substr(1);

  std::string served_key = key_of(name);
  std::optional<std::string> bytes = assets_->get(served_key);
  if (!bytes) {
    diagnostics_("Asset `" + name + "` not found; fallback to " + name + ".html\n");
    for (std::string candidate :
         {key_of(name + ".html"), key_of(name + "/index.html"), std::string("/index.html")}) {
      if ((bytes = assets_->get(candidate))) {
        served_key = std::move(candidate);
        break;
      }
    }
  }
  if (!bytes) return std::nullopt;

  // Pages go out as valid UTF-8; with no content security policy configured nothing else changes.
  if (served_key.ends_with(".html") && !text::is_valid_utf8(*bytes))
    *bytes = text::utf8_with_replacements(*bytes);

  WebResponse response;
  response.status = 200;
  response.reason = "OK";
  response.headers.emplace_back("Content-Type", std::string(content_type(name, *bytes)));
  response.headers.emplace_back("Access-Control-Allow-Origin", access_origin_);
  response.body = std::move(*bytes);
  return response;
}

}  // namespace oriel
