#pragma once
// The system opener.
#include <optional>
#include <string>

#include "oriel/result.hpp"

namespace oriel::gtk {

// Hands an address to the desktop's default handler, or to the named program as its one argument;
// no shell ever sees either.
Status open_address(const std::string& address, const std::optional<std::string>& program);

}  // namespace oriel::gtk
