#pragma once
// The host parser: domains (through IDNA), IPv4 and IPv6 addresses, and opaque hosts.
#include <string>
#include <string_view>

namespace oriel::url {

// A failure's reason, a static text; nullptr means success.
using Failure = const char*;

// Parses `input` (as it appears in the URL, still percent-encoded) as the host of a URL whose
// scheme is special or not, and appends the host's serialisation to `out`.
Failure parse_host(std::string_view input, bool special, std::string& out);

// Domain to ASCII (UTS #46 processing with the URL rules, not strict), appending to `out`.
// `domain` is UTF-8; an ill-formed sequence fails.
Failure domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace oriel::url
