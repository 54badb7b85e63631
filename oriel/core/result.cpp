#include "oriel/result.hpp"

#include <nlohmann/json.hpp>

namespace oriel {

std::string Error::debug() const {
  // The message is rendered as a quoted, escaped string so a report stays on one line.
  return kind + "(" +
         nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         ")";
}

}  // namespace oriel
