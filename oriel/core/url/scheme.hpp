#pragma once
// The special schemes and their default ports.
#include <cstdint>
#include <string_view>

namespace oriel::url {

enum class SchemeKind : std::uint8_t { NotSpecial, File, Ftp, Http, Https, Ws, Wss };

// `scheme` is already lower case, as the parser leaves it.
inline SchemeKind classify_scheme(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return SchemeKind::Ws;
      break;
    case 3:
      if (scheme == "ftp") return SchemeKind::Ftp;
      if (scheme == "wss") return SchemeKind::Wss;
      break;
    case 4:
      if (scheme == "http") return SchemeKind::Http;
      if (scheme == "file") return SchemeKind::File;
      break;
    case 5:
      if (scheme == "https") return SchemeKind::Https;
      break;
    default:
      break;
  }
  return SchemeKind::NotSpecial;
}

// The scheme's default port, or -1 when it has none (file and the non-special schemes).
inline int default_port(SchemeKind kind) {
  switch (kind) {
    case SchemeKind::Ftp:
      return 21;
    case SchemeKind::Http:
      return 80;
    case SchemeKind::Https:
      return 443;
    case SchemeKind::Ws:
      return 80;
    case SchemeKind::Wss:
      return 443;
    default:
      return -1;
  }
}

}  // namespace oriel::url
