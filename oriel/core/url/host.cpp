#include "url/host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <climits>

#include "url/ip_address.hpp"
#include "url/percent_encoding.hpp"

namespace oriel::url {
namespace {

constexpr std::array<bool, 128> make_forbidden(bool domain) {
  std::array<bool, 128> table{};
  for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17))
    table[static_cast<unsigned char>(c)] = true;
  if (domain) {
    for (unsigned c = 0; c < 0x20; ++c) table[c] = true;
    table['%'] = true;
    table[0x7F] = true;
  }
  return table;
}
constexpr std::array<bool, 128> kForbiddenHost = make_forbidden(false);
constexpr std::array<bool, 128> kForbiddenDomain = make_forbidden(true);

bool is_forbidden(const std::array<bool, 128>& table, char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 128 && table[byte];
}

// The UTS #46 processor with the options URLs use: CheckBidi, CheckJoiners, nontransitional
// processing, and neither STD3 rules nor DNS length checks (so not strict). It is immutable and
// safe to share between threads; it lives for the whole process.
const UIDNA* url_idna() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

// ICU always checks hyphens and lengths; URLs ask for neither (CheckHyphens and VerifyDnsLength
// are false), so those errors do not fail a host.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

Failure parse_opaque_host(std::string_view input, std::string& out) {
  for (char c : input) {
    if (is_forbidden(kForbiddenHost, c)) return "forbidden code point in host";
  }
  append_percent_encoded(out, input, EncodeSet::C0Control);
  return nullptr;
}

}  // namespace

Failure domain_to_ascii(std::string_view domain, std::string& out) {
  const std::size_t start = out.size();
  if (is_ascii(domain)) {
    // An ASCII domain is only lowercased. UTS #46 would reject some of them (an "xn--" label that
    // is not valid Punycode, say), but browsers accept those, and URLs follow the browsers here.
    out.resize(start + domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) out[start + i] = ascii_lower(domain[i]);
  } else {
    const UIDNA* idna = url_idna();
    if (idna == nullptr)
      return "international domain names unavailable (ICU's UTS #46 processor failed to open)";
    if (domain.size() > INT32_MAX / 4) return "host too long";
    // Most domains fit the stack buffer; a longer result is written straight into `out`.
    char buffer[256];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<std::int32_t>(domain.size());
    std::int32_t written =
        uidna_nameToASCII_UTF8(idna, domain.data(), length, buffer, sizeof buffer, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(start + static_cast<std::size_t>(written));
      info = UIDNA_INFO_INITIALIZER;
      status = U_ZERO_ERROR;
      written = uidna_nameToASCII_UTF8(idna, domain.data(), length, out.data() + start, written,
                                       &info, &status);
      out.resize(start + static_cast<std::size_t>(U_SUCCESS(status) ? written : 0));
    } else if (U_SUCCESS(status)) {
      out.append(buffer, static_cast<std::size_t>(written));
    }
    if (U_FAILURE(status)) {
      out.resize(start);
      // ICU converts labels of up to about a thousand code points; DNS allows 63.
      if (status == U_INPUT_TOO_LONG_ERROR) return "international domain name label too long";
      return "domain to ASCII failed";
    }
    if ((info.errors & ~kIgnoredIdnaErrors) != 0) {
      out.resize(start);
      return "invalid international domain name";
    }
  }
  if (out.size() == start) return "empty host";
  for (std::size_t i = start; i < out.size(); ++i) {
    if (is_forbidden(kForbiddenDomain, out[i])) {
      out.resize(start);
      return "forbidden code point in host";
    }
  }
  return nullptr;
}

Failure parse_host(std::string_view input, bool special, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return "unclosed IPv6 address";
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return "invalid IPv6 address";
    out.push_back('[');
    append_ipv6(out, *address);
    out.push_back(']');
    return nullptr;
  }
  if (!special) return parse_opaque_host(input, out);
  if (input.empty()) return "empty host";

  // The domain is the percent-decoded input; decode only when there is something to decode.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    append_percent_decoded(decoded, input);
    domain = decoded;
  }
  const std::size_t start = out.size();
  if (Failure failure = domain_to_ascii(domain, out)) return failure;
  const std::string_view ascii = std::string_view(out).substr(start);
  if (ends_in_a_number(ascii)) {
    const auto address = parse_ipv4(ascii);
    out.resize(start);
    if (!address) return "invalid IPv4 address";
    append_ipv4(out, *address);
  }
  return nullptr;
}

}  // namespace oriel::url
