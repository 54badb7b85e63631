#pragma once
// IPv4 and IPv6 addresses in URL hosts: their parsers and serialisers.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::url {

// Whether the last dot-separated label of an (ASCII) domain is a number, in which case the
// domain must be read as an IPv4 address.
bool ends_in_a_number(std::string_view domain);

// Parses an IPv4 address in any of the forms URLs accept: one to four parts, each decimal,
// octal ("0" prefix) or hexadecimal ("0x" prefix), the last one filling the remaining bytes.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
void append_ipv4(std::string& out, std::uint32_t address);

using Ipv6Address = std::array<std::uint16_t, 8>;

// Parses the text between the brackets of an IPv6 host.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
// Appends the address in its shortest form, without brackets: the first longest run of two or
// more zero pieces is compressed to "::".
void append_ipv6(std::string& out, const Ipv6Address& address);

}  // namespace oriel::url
