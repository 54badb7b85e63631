#include "bridge/message.hpp"

#include <limits>

#include "bridge/page_names.hpp"
#include "bridge/texts.hpp"
#include "oriel/arguments.hpp"
#include "oriel/port/limits.hpp"

namespace oriel {
namespace {

// Walks the text once, tracking strings, and reports where nesting first goes too deep.
std::optional<std::size_t> too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxMessageDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

Error fault(std::string description) { return Error{ErrorKind::Json, std::move(description)}; }

}  // namespace

Result<std::uint32_t> read_u32(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
    return fault(texts::invalid_value(describe_value(value), "u32"));
  }
  if (value.is_number_integer()) return fault(texts::invalid_value(describe_value(value), "u32"));
  return fault(texts::invalid_type(describe_value(value), "u32"));
}

Result<BridgeMessage> decode_message(std::string_view text) {
  if (text.size() > limits::kMaxMessageBytes) {
    return fault(limits::oversized_message(text.size()));
  }
  if (const auto at = too_deep_at(text)) {
    return fault("recursion limit exceeded at offset " + std::to_string(*at));
  }
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    std::string_view what = e.what();
    if (const auto close = what.find("] ");
        what.starts_with("[json.exception") && close != std::string_view::npos) {
      what.remove_prefix(close + 2);
    }
    return fault(std::string(what));
  }
  if (!value.is_object())
    return fault(texts::invalid_type(describe_value(value), "a bridge message object"));

  BridgeMessage message;
  auto& members = value.get_ref<nlohmann::json::object_t&>();

  const auto cmd = members.find("cmd");
  if (cmd == members.end()) return fault(texts::missing_field("cmd"));
  if (!cmd->second.is_string())
    return fault(texts::invalid_type(describe_value(cmd->second), "a string"));
  message.cmd = std::move(cmd->second.get_ref<std::string&>());
  members.erase(cmd);

  for (auto [name, slot] :
       {std::pair{"callback", &message.callback}, std::pair{"error", &message.error}}) {
    const auto it = members.find(name);
    if (it == members.end()) return fault(texts::missing_field(name));
    auto id = read_u32(it->second);
    if (!id) return id.error();
    *slot = *id;
    members.erase(it);
  }

  const auto group = members.find(std::string(page_names::kGroupMember));
  if (group != members.end()) {
    if (!group->second.is_string())
      return fault(texts::invalid_type(describe_value(group->second), "a string"));
    message.group = std::move(group->second.get_ref<std::string&>());
    members.erase(group);
  }
  message.arguments = std::move(value);
  return message;
}

}  // namespace oriel
