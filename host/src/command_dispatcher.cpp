/*
 * Answers page commands: "greet" resolves with a greeting, while an unknown command or unusable
 * name rejects. Each path consumes the reply exactly once.
 */
#include "command_dispatcher.hpp"

#include "oriel/arguments.hpp"

namespace lumivar {

std::string greeting(std::string_view name) {
  std::string text;
  // The fixed text takes 35 bytes, so 48 leaves 13 for kNativeLanguage.
  text.reserve(name.size() + 48);
  text += "Hello, ";
  text += name;
  text += "! You've been greeted from ";
  text += kNativeLanguage;
  text += "!";
  return text;
}

void CommandDispatcher::operator()(oriel::InvokeRequest request) const {
  if (request.command != "greet") {
    std::move(request.reply).reject(oriel::Json(oriel::command_not_found(request.command)));
    return;
  }
  const auto name = oriel::text_argument(request.arguments, "greet", "name");
  if (!name) {
    std::move(request.reply).reject(oriel::Json(name.error().message));
    return;
  }
  std::move(request.reply).resolve(oriel::Json(greeting(*name)));
}

}  // namespace lumivar
