// The reply channel declared in oriel/invoke.hpp.
#include "oriel/invoke.hpp"

#include "bridge/scripts.hpp"
#include "oriel/port/texts.hpp"

namespace oriel {

std::string command_not_found(std::string_view command) {
  return texts::command_not_found(command);
}

void ReplyChannel::answer(std::uint32_t id, std::string literal) {
  auto target = std::move(target_);
  // A moved-from channel holds no target: it has been answered already.
  if (target) target->deliver_answer(CallbackAnswer{id, std::move(literal)});
}

void ReplyChannel::resolve(const Json& value) && { answer(callback_, script_literal(value)); }
void ReplyChannel::reject(const Json& value) && { answer(error_, script_literal(value)); }
void ReplyChannel::reject(const EncodedJson& value) && { answer(error_, value.literal); }

}  // namespace oriel
