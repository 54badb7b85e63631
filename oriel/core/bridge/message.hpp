#pragma once
// One text posted by a page, decoded into a bridge message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "oriel/result.hpp"

namespace oriel {

struct BridgeMessage {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::optional<std::string> group;  // the group member: a built-in operation group's name
  nlohmann::json arguments;          // every other member, always an object
};

// Deeper nesting than this is refused before parsing, so that no later step (copying,
// serialising, destroying) can exhaust the stack.
inline constexpr std::size_t kMaxMessageDepth = 128;

// Decodes a posted text. On a fault the error's message is the JSON reader's description (or,
// for a text over limits::kMaxMessageBytes, which is not read at all, its size), which the
// page's console receives after "JSON error: ".
Result<BridgeMessage> decode_message(std::string_view text);

// Decodes only what a message from a page that may not use the bridge needs: the members that
// decode_message reads itself, with the same faults for them. Everything else is checked to be
// JSON and passed over unread, so that it costs no more than one look at each byte, and the
// message's arguments are empty. A text that is not JSON is a fault with the offset where it
// stops being JSON.
Result<BridgeMessage> decode_envelope(std::string_view text);

// How an identifier drawn by the page is read: an unsigned 32-bit integer, nothing else.
// The error's message describes the fault.
Result<std::uint32_t> read_u32(const nlohmann::json& value);

}  // namespace oriel
