#include "oriel/internal_origin.hpp"

#include <iostream>

#include "oriel/port/limits.hpp"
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

// The longest that a requested name may be in a diagnostic line, in bytes, cut mark included.
constexpr std::size_t kMaxNameInLine = 256;

// A requested name (valid UTF-8) as a diagnostic line shows it: any page can ask for any name, so
// nothing in it may end the line or start another, nor steer the terminal or reorder the line, and
// its length must not follow the page's. Control characters (C0, DEL, C1), the line and paragraph
// separators, the bidirectional embeddings, overrides and isolates (U+202A..U+202E,
// U+2066..U+2069) and the backslash that introduces the escapes are written as escapes; the result
// is at most kMaxNameInLine bytes, and a name cut short ends with the cut mark.
std::string name_for_line(std::string_view name) {
  constexpr std::size_t kRoom = kMaxNameInLine - limits::kCutMark.size();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  std::size_t fits = 0;  // how much of `out` still leaves room for the cut mark
  std::size_t i = 0;
  while (i < name.size() && out.size() <= kMaxNameInLine) {
    const auto c = static_cast<unsigned char>(name[i]);
    std::size_t length = 1;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      const text::Utf8Sequence sequence = text::utf8_sequence_at(name, i);
      length = sequence.length == 0 ? 1 : sequence.valid;
      const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
      const auto third = i + 2 < name.size() ? static_cast<unsigned char>(name[i + 2]) : 0;
      const bool c1 = c == 0xC2 && length == 2 && next <= 0x9F;  // U+0080..U+009F
      // U+2028 and U+2029, which end a line; U+202A..U+202E and U+2066..U+2069, which reorder
      // what follows them on the line (a terminal shows the rest of the line backwards).
      const bool general_punctuation = c == 0xE2 && length == 3;
      const bool separator =
          general_punctuation && next == 0x80 && (third == 0xA8 || third == 0xA9);
      const bool reordering =
          general_punctuation && ((next == 0x80 && third >= 0xAA && third <= 0xAE) ||
                                  (next == 0x81 && third >= 0xA6 && third <= 0xA9));
      if (c1 || separator || reordering) {
        const unsigned code = c1 ? next : 0x2000u | ((next & 0x3Fu) << 6) | (third & 0x3Fu);
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
      } else {
        out.append(name.substr(i, length));
      }
    }
    i += length;
    if (out.size() <= kRoom) fits = out.size();
  }
  if (i == name.size() && out.size() <= kMaxNameInLine) return out;
  out.resize(fits);
  out += limits::kCutMark;
  return out;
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
    const std::string shown = name_for_line(name);
    diagnostics_("Asset `" + shown + "` not found; fallback to " + shown + ".html\n");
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
