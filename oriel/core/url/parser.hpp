#pragma once
// The basic URL parser: the state machine that turns a text (and an optional base URL) into a
// Url, and the serialiser that lays the Url's components out in its href.
#include <string_view>

#include "oriel/url.hpp"

namespace oriel {

class UrlParser {
 public:
  static Result<Url> parse(std::string_view input, const Url* base);
};

}  // namespace oriel
