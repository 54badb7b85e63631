#include "bridge/scripts.hpp"

#include "bridge/page_names.hpp"
#include "oriel/invoke.hpp"

namespace oriel {

std::string script_literal(const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // JSON allows U+2028 and U+2029 raw; older script engines end a line there.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xE2 && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string callback_script(std::uint32_t id, const nlohmann::json& value) {
  const std::string name = "_" + std::to_string(id);
  std::string script;
  script.reserve(160 + name.size() * 2);
  script += "(function(){var f=window[\"";
  script += name;
  script += "\"];if(typeof f===\"function\"){f(";
  script += script_literal(value);
  script += ")}else{console.warn(\"[";
  script += page_names::kShellName;
  script += "] Couldn't find callback id ";
  script += std::to_string(id);
  script += " in window. This happens when the page is reloaded while a native operation is running.\")}})()";
  return script;
}

std::string console_script(std::string_view level, std::string_view text) {
  return "console." + std::string(level) + "(" + script_literal(nlohmann::json(std::string(text))) + ")";
}

void ReplyChannel::answer(std::uint32_t id, const Json& value) {
  auto target = std::move(target_);
  // A moved-from channel holds no target: it has been answered already.
  if (target) target->deliver(callback_script(id, value));
}

void ReplyChannel::resolve(const Json& value) && { answer(callback_, value); }
void ReplyChannel::reject(const Json& value) && { answer(error_, value); }

}  // namespace oriel
