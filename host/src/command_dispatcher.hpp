#pragma once
// The application's command handler: one command, greet.
#include <string>
#include <string_view>

#include "oriel/invoke.hpp"

namespace lumivar {

// The language the native side is written in, named in the greeting.
inline constexpr std::string_view kNativeLanguage = "C++";

class CommandDispatcher {
 public:
  // Answers the request through its reply channel before returning.
  void operator()(oriel::InvokeRequest request) const;
};

// The greeting for a name.
std::string greeting(std::string_view name);

}  // namespace lumivar
