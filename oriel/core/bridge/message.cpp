#include "bridge/message.hpp"

#include <limits>

#include "bridge/protocol_tables.hpp"
#include "oriel/arguments.hpp"
#include "oriel/port/limits.hpp"
#include "oriel/port/texts.hpp"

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

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" starting at `at`, or -1 when there is none.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int digit = hex_digit(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A script's strings are sequences of UTF-16 code units, and a page's JSON writer escapes a
// surrogate that has no partner ("\ud800") rather than failing. The reader refuses such an
// escape, which would leave the call without an answer; each one stands for U+FFFD instead, as
// in any decoding of text. The text itself when it holds none.
std::optional<std::string> lone_surrogates_replaced(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\') {
      const long unit = escaped_unit(text, i);
      if (unit < 0) {
        ++i;  // any other escape: the escaped character is not special
        continue;
      }
      bool lone = low_surrogate(unit);
      if (high_surrogate(unit)) {
        if (low_surrogate(escaped_unit(text, i + 6))) {
          i += 11;  // a pair: both escapes stay
          continue;
        }
        lone = true;
      }
      if (lone) {
        if (!out) out.emplace().reserve(text.size());
        out->append(text.substr(copied, i - copied));
        out->append("\\ufffd");
        copied = i + 6;
      }
      i += 5;
    }
  }
  if (out) out->append(text.substr(copied));
  return out;
}

// Checks JSON text without building anything: finds where each value ends, so that what a
// refused sender posted is passed over at the cost of one look at each byte. Nesting is bounded
// before it runs (too_deep_at), so its recursion is too.
class Skimmer {
 public:
  explicit Skimmer(std::string_view text) : text_(text) {}

  [[nodiscard]] std::size_t at() const { return at_; }
  [[nodiscard]] bool done() const { return at_ == text_.size(); }
  [[nodiscard]] char peek() const { return done() ? '\0' : text_[at_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }

  void space() {
    while (!done() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool value() {
    space();
    switch (peek()) {
      case '{':
        return container('}', true);
      case '[':
        return container(']', false);
      case '"':
        return string();
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  bool string() {
    if (!take('"')) return false;
    while (!done()) {
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      const char escaped = peek();
      if (escaped == 'u') {
        if (at_ + 5 > text_.size()) return false;
        for (std::size_t k = at_ + 1; k < at_ + 5; ++k) {
          if (hex_digit(text_[k]) < 0) return false;
        }
        at_ += 5;
      } else if (std::string_view("\"\\/bfnrt").find(escaped) != std::string_view::npos &&
                 escaped != '\0') {
        ++at_;
      } else {
        return false;
      }
    }
    return false;
  }

 private:
  bool container(char close, bool members) {
    ++at_;
    space();
    if (take(close)) return true;
    while (true) {
      if (members) {
        space();
        if (!string()) return false;
        space();
        if (!take(':')) return false;
      }
      if (!value()) return false;
      space();
      if (take(close)) return true;
      if (!take(',')) return false;
    }
  }

  bool word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool digits() {
    const std::size_t start = at_;
    while (!done() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  bool number() {
    take('-');
    if (take('0')) {
      if (peek() >= '0' && peek() <= '9') return false;
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The members that a refusal, or the page-load notice, needs: every one that decode_message
// reads itself, and nothing the arguments hold.
bool envelope_member(std::string_view name) {
  return name == protocol::kCommandMember || name == protocol::kCallbackMember ||
         name == protocol::kErrorMember || name == protocol::kGroupMember;
}

// A member's name as the reader would have it: its text unescaped when it holds escapes.
std::optional<std::string> member_name(std::string_view quoted) {
  if (quoted.find('\\') == std::string_view::npos)
    return std::string(quoted.substr(1, quoted.size() - 2));
  const auto name = nlohmann::json::parse(quoted, nullptr, false);
  if (!name.is_string()) return std::nullopt;
  return name.get<std::string>();
}

}  // namespace

Result<BridgeMessage> decode_envelope(std::string_view text) {
  if (text.size() > limits::kMaxMessageBytes) {
    return fault(limits::oversized_message(text.size()));
  }
  if (const auto at = too_deep_at(text)) {
    return fault(texts::recursion_limit(*at));
  }
  Skimmer skim(text);
  skim.space();
  if (skim.peek() != '{') {
    // Not an object: a scalar costs the reader no more than its own text; a list is refused
    // for its kind alone, whatever it holds.
    if (skim.peek() != '[') return decode_message(text);
    if (!skim.value() || (skim.space(), !skim.done())) return fault(texts::parse_error(skim.at()));
    return decode_message("[]");
  }
  // Only the envelope's own members are kept, in their order, as the reader would meet them.
  std::string envelope = "{";
  skim.take('{');
  skim.space();
  if (!skim.take('}')) {
    while (true) {
      skim.space();
      const std::size_t name_start = skim.at();
      if (!skim.string()) break;
      const std::string_view quoted = text.substr(name_start, skim.at() - name_start);
      skim.space();
      if (!skim.take(':')) break;
      skim.space();
      const std::size_t value_start = skim.at();
      if (!skim.value()) break;
      if (const auto name = member_name(quoted); name && envelope_member(*name)) {
        if (envelope.size() > 1) envelope += ',';
        envelope += quoted;
        envelope += ':';
        envelope += text.substr(value_start, skim.at() - value_start);
      }
      skim.space();
      if (skim.take('}')) {
        skim.space();
        if (!skim.done()) break;
        envelope += '}';
        auto message = decode_message(envelope);
        if (message) message->arguments = nlohmann::json::object();
        return message;
      }
      if (!skim.take(',')) break;
    }
  } else {
    skim.space();
    if (skim.done()) return decode_message("{}");
  }
  return fault(texts::parse_error(skim.at()));
}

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
    return fault(texts::recursion_limit(*at));
  }
  const std::optional<std::string> replaced = lone_surrogates_replaced(text);
  if (replaced) text = *replaced;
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

  const auto cmd = members.find(std::string(protocol::kCommandMember));
  if (cmd == members.end()) return fault(texts::missing_field(protocol::kCommandMember));
  if (!cmd->second.is_string())
    return fault(texts::invalid_type(describe_value(cmd->second), "a string"));
  message.cmd = std::move(cmd->second.get_ref<std::string&>());
  members.erase(cmd);

  for (auto [name, slot] : {std::pair{protocol::kCallbackMember, &message.callback},
                            std::pair{protocol::kErrorMember, &message.error}}) {
    const auto it = members.find(std::string(name));
    if (it == members.end()) return fault(texts::missing_field(name));
    auto id = read_u32(it->second);
    if (!id) return id.error();
    *slot = *id;
    members.erase(it);
  }

  const auto group = members.find(std::string(protocol::kGroupMember));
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
