// The document ledger's origin reader for processes that carry the core.
#include "oriel/port/document_ledger.hpp"
#include "oriel/url.hpp"

namespace oriel {

std::string DocumentLedger::origin_of(std::string_view address) {
  const auto url = Url::parse(address);
  if (!url) return {};
  std::string origin = url->origin();
  if (origin == "null") return {};
  return origin;
}

}  // namespace oriel
